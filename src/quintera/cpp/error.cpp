/*
 * Builds the Error that the C++ layer throws, either from its own number and texts or from a core
 * RaisedError, whose texts become UTF-8 on the way to the first constructor.
 */
#include "quintera/cpp/error.h"

#include <utility>

#include "quintera/common/text.h"

namespace quintera {

// The base copies description before the member initializer moves from it.
Error::Error(int32_t number, std::string source, std::string description,
             std::string help_file, int32_t help_context)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      help_file_(std::move(help_file)),
      help_context_(help_context) {}

Error::Error(const RaisedError& raised)
    : Error(raised.Number, Utf16ToUtf8(raised.Source),
            Utf16ToUtf8(raised.Description), Utf16ToUtf8(raised.HelpFile),
            raised.HelpContext) {}

}  // namespace quintera

namespace quintera::cpp {

void Refuse(int32_t number, const char* source, std::string description) {
  throw Error(number, source, std::move(description));
}

}  // namespace quintera::cpp
