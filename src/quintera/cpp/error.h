// Error: what every member of the C++ layer throws. It carries the same
// record as RaisedError (Number, Source, Description, HelpFile,
// HelpContext), its texts in UTF-8, and derives from std::runtime_error, so
// `catch (const std::exception& e)` sees it and e.what() is Description.
#ifndef QUINTERA_CPP_ERROR_H_
#define QUINTERA_CPP_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "quintera/common/export.h"
#include "quintera/common/raised_error.h"

namespace quintera {

class QUINTERA_API Error : public std::runtime_error {
 public:
  Error(int32_t number, std::string source, std::string description,
        std::string help_file = {}, int32_t help_context = 0);
  // The record of `raised`, its texts converted to UTF-8.
  explicit Error(const RaisedError& raised);

  // The error's number: the engine's and the classes' own (negative, such
  // as -9995 for a statement the engine refused) or the platform's (6
  // overflow, 13 type mismatch, ...); see the C++ chapter of the docs.
  int32_t Number() const noexcept { return number_; }
  // The class or object that raised it ("Cell", "database", ...).
  const std::string& Source() const noexcept { return source_; }
  // What went wrong, in words; what() gives the same text.
  const std::string& Description() const noexcept { return description_; }
  const std::string& HelpFile() const noexcept { return help_file_; }
  int32_t HelpContext() const noexcept { return help_context_; }

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
  std::string help_file_;
  int32_t help_context_;
};

}  // namespace quintera

#endif  // QUINTERA_CPP_ERROR_H_
