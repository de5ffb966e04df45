// The record of a raised error, travelling as a C++ exception.
#ifndef QUINTERA_COMMON_RAISED_ERROR_H_
#define QUINTERA_COMMON_RAISED_ERROR_H_

#include <exception>
#include <string>

#include "quintera/common/export.h"
#include "quintera/common/types.h"

namespace quintera {

// Raising one ends the running procedure; the nearest armed handler inside
// the library or, without one, the caller receives all five fields (catch
// it as `const RaisedError&`).
struct QUINTERA_API RaisedError : std::exception {
  Long Number = 0;
  String Source;
  String Description;
  String HelpFile;
  Long HelpContext = 0;

  RaisedError() = default;
  RaisedError(Long number, String source, String description,
              String help_file = {}, Long help_context = 0);

  // UTF-8 form of Description, for diagnostics only.
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

}  // namespace quintera

#endif  // QUINTERA_COMMON_RAISED_ERROR_H_
