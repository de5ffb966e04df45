/*
 * Reports failures by throwing RaisedError, so control never returns to the caller.
 */
#include "quintera/command/command_errors.h"

#include "quintera/common/raised_error.h"

namespace quintera::command_errors {

void Raise(Long number, StringView description) {
  throw RaisedError(number, String(kSource), String(description));
}

void RaiseOwn(PlatformError error) {
  RaisedError record = MakePlatformError(error);
  // Only Source is replaced; the other fields stay as MakePlatformError set them.
  record.Source = kSource;
  throw record;
}

void RaiseNotReady(Long statement) {
  // Raise does not return, so only a nonzero handle reaches the second message.
  if (statement == 0) {
    Raise(kNotPrepared, u"The command is not prepared: call Prepare first");
  }
  Raise(kNotPrepared,
        u"The database connection of this command was closed or "
        u"reopened: call Prepare again");
}

}  // namespace quintera::command_errors
