/*
 * Builds the record by moving its strings in, and caches the UTF-8 text that what() returns, which
 * holds until the next call.
 */
#include "quintera/common/raised_error.h"

#include "quintera/common/text.h"

namespace quintera {

RaisedError::RaisedError(Long number, String source, String description,
                         String help_file, Long help_context)
    : Number(number),
      Source(std::move(source)),
      Description(std::move(description)),
      HelpFile(std::move(help_file)),
      HelpContext(help_context) {}

const char* RaisedError::what() const noexcept {
  // A throw would end the program here, so failure yields a literal.
  try {
    what_ = Utf16ToUtf8(Description);
  } catch (...) {
    return "RaisedError";
  }
  return what_.c_str();
}

}  // namespace quintera
