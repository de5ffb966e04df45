#include "quintera/errors/erros.h"

namespace quintera::Erros {

namespace {

RaisedError& Pending() {
  thread_local RaisedError pending;
  return pending;
}

[[noreturn]] void Raise(Long number, StringView source,
                        StringView description) {
  RaisedError error(number, String(source), String(description));
  throw error;
}

}  // namespace

const RaisedError& PendingError() { return Pending(); }

void SetPendingError(const RaisedError& error) {
  RaisedError& p = Pending();
  p.Number = error.Number;
  p.Source = error.Source;
  p.Description = error.Description;
  p.HelpFile = error.HelpFile;
  p.HelpContext = error.HelpContext;
}

void ArmHandler() {
  // Cleared in place: every operation with a handler arms it, so this is on
  // the path of every statement.
  RaisedError& p = Pending();
  p.Number = 0;
  p.Source.clear();
  p.Description.clear();
  p.HelpFile.clear();
  p.HelpContext = 0;
}

Boolean RaiseCurrentError() {
  const RaisedError& p = Pending();
  if (p.Number == 0) return kTrue;
  throw RaisedError(p.Number, p.Source, p.Description, p.HelpFile,
                    p.HelpContext);
}

void RaiseCannotCreate(StringView source) {
  Raise(kCannotCreate, source,
        u"Impossible to Create Database...Analyze the Path");
}

void RaiseFileNotCreated(StringView source) {
  Raise(kFileNotCreated, source, u"Can't to Create the DataBase file...");
}

void RaiseCannotOpen(StringView source) {
  Raise(kCannotOpen, source, u"Impossible to Open Database...Analyze the Path");
}

void RaiseEngineError(StringView description, StringView source) {
  Raise(kEngineError, source, description);
}

void RaiseOutOfRange(StringView source) {
  Raise(kOutOfRange, source, u"Subscript out of range");
}

}  // namespace quintera::Erros
