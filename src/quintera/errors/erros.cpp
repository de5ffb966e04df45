#include "quintera/errors/erros.h"

#include <new>

#include "quintera/platform/thread_slot.h"

namespace quintera::Erros {

namespace {

// The pending record lives in a slot of its thread that the platform handed
// out when the library loaded, made on the thread's first use: a
// thread_local record would have its destructor registered on a thread's
// first access, and the C library ends the process when it has no memory
// for that.
struct PendingEntry : platform::ThreadEntry {
  RaisedError record;
};

void ReleasePending(platform::ThreadEntry* entry) {
  delete static_cast<PendingEntry*>(entry);
}

platform::ThreadSlot g_pending_slot;

// What a thread reads as pending when it never had memory for a record of
// its own.
const RaisedError g_no_record(static_cast<Long>(PlatformError::kOutOfMemory),
                              String(kPlatformSource),
                              String(u"Out of memory"));

// The calling thread's record; null when there is no memory to make it.
RaisedError* Pending() noexcept {
  auto* entry = static_cast<PendingEntry*>(g_pending_slot.Get());
  if (entry != nullptr) return &entry->record;
  entry = new (std::nothrow) PendingEntry;
  if (entry == nullptr) return nullptr;
  entry->release = ReleasePending;
  if (!g_pending_slot.Set(entry)) {
    delete entry;
    return nullptr;
  }
  return &entry->record;
}

[[noreturn]] void Raise(Long number, StringView source,
                        StringView description) {
  RaisedError error;
  try {
    error = RaisedError(number, String(source), String(description));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  throw error;
}

}  // namespace

const RaisedError& PendingError() {
  const RaisedError* p = Pending();
  return p != nullptr ? *p : g_no_record;
}

void SetPendingError(const RaisedError& error) {
  RaisedError* record = Pending();
  if (record == nullptr) return;  // it reads as out of memory
  RaisedError& p = *record;
  p.Number = error.Number;
  p.Source = error.Source;
  p.Description = error.Description;
  p.HelpFile = error.HelpFile;
  p.HelpContext = error.HelpContext;
}

void StorePending(const RaisedError& error) noexcept {
  try {
    SetPendingError(error);
  } catch (const std::bad_alloc&) {
    PendOutOfMemory();
  }
}

CaughtFailure CaughtFailure::Current() noexcept {
  CaughtFailure kept;
  try {
    throw;
  } catch (const RaisedError& error) {
    try {
      kept.record_.emplace(error);
    } catch (const std::bad_alloc&) {
    }
  } catch (const std::bad_alloc&) {
  } catch (...) {
    try {
      kept.record_.emplace(MakePlatformError(PlatformError::kInternalError));
    } catch (const std::bad_alloc&) {
    }
  }
  return kept;
}

void CaughtFailure::Pend() const noexcept {
  if (record_) {
    StorePending(*record_);
  } else {
    PendOutOfMemory();
  }
}

RaisedError CaughtFailure::Record() const {
  return record_ ? *record_ : MakePlatformError(PlatformError::kOutOfMemory);
}

RaisedError CaughtError() { return CaughtFailure::Current().Record(); }

void ArmHandler() {
  // Cleared in place: every operation with a handler arms it, so this is on
  // the path of every statement.
  RaisedError* record = Pending();
  if (record == nullptr) return;
  RaisedError& p = *record;
  p.Number = 0;
  p.Source.clear();
  p.Description.clear();
  p.HelpFile.clear();
  p.HelpContext = 0;
}

Boolean RaiseCurrentError() {
  const RaisedError* record = Pending();
  if (record == nullptr) RaiseOutOfMemory();
  const RaisedError& p = *record;
  if (p.Number == 0) return kTrue;
  RaisedError error;
  try {
    error = RaisedError(p.Number, p.Source, p.Description, p.HelpFile,
                        p.HelpContext);
  } catch (const std::bad_alloc&) {
    // The record cannot be copied: what reaches the caller is the want of
    // memory, and the pending record says so too.
    PendOutOfMemory();
    RaiseOutOfMemory();
  }
  throw error;
}

void PendOutOfMemory() noexcept {
  RaisedError* record = Pending();
  if (record == nullptr) return;  // it reads as out of memory already
  RaisedError& p = *record;
  p.Number = static_cast<Long>(PlatformError::kOutOfMemory);
  p.HelpFile.clear();
  p.HelpContext = 0;
  try {
    p.Source = kPlatformSource;
    p.Description = u"Out of memory";
  } catch (const std::bad_alloc&) {
    p.Source.clear();
    p.Description.clear();
  }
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
