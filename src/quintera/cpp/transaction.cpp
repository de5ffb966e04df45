#include "quintera/cpp/transaction.h"

#include <atomic>
#include <cstdint>

#include "quintera/cpp/calls.h"

namespace quintera {
namespace {

const char* BeginText(Transaction::Mode mode) {
  switch (mode) {
    case Transaction::Immediate:
      return "BEGIN IMMEDIATE TRANSACTION";
    case Transaction::Exclusive:
      return "BEGIN EXCLUSIVE TRANSACTION";
    case Transaction::Deferred:
      break;
  }
  return "BEGIN DEFERRED TRANSACTION";
}

// `name` as an SQL identifier: in double quotes, each inner one doubled.
std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += c;
  }
  return out + "\"";
}

std::string FreshName() {
  static std::atomic<uint64_t> counter{0};
  return "quintera_savepoint_" + std::to_string(++counter);
}

}  // namespace

Transaction::Transaction(const Database& db, Mode mode) : db_(db) {
  db_.Execute(std::string_view(BeginText(mode)));
  active_ = true;
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    db_.Execute(std::string_view("ROLLBACK TRANSACTION"));
  } catch (...) {
    // Nothing to undo any more, or no connection to undo it on.
  }
}

void Transaction::Commit() {
  if (!active_) {
    cpp::Refuse(cpp::kInvalidCall, "Transaction",
                "Invalid procedure call or argument: the transaction has "
                "ended");
  }
  db_.Execute(std::string_view("COMMIT TRANSACTION"));
  active_ = false;
}

void Transaction::Rollback() {
  if (!active_) {
    cpp::Refuse(cpp::kInvalidCall, "Transaction",
                "Invalid procedure call or argument: the transaction has "
                "ended");
  }
  // Ended whatever the answer: a rollback the engine refuses finds no
  // transaction left to end.
  active_ = false;
  db_.Execute(std::string_view("ROLLBACK TRANSACTION"));
}

Savepoint::Savepoint(const Database& db, std::string_view name)
    : db_(db), name_(name.empty() ? FreshName() : std::string(name)) {
  if (name_.find('\0') != std::string::npos) {
    cpp::Refuse(cpp::kInvalidCall, "Savepoint",
                "Invalid procedure call or argument: a savepoint name "
                "holds a NUL character");
  }
  quoted_ = Quoted(name_);
  db_.Execute("SAVEPOINT " + quoted_);
  active_ = true;
}

Savepoint::~Savepoint() {
  if (!active_) return;
  try {
    Rollback();
  } catch (...) {
    // As ~Transaction.
  }
}

void Savepoint::Release() {
  if (!active_) {
    cpp::Refuse(cpp::kInvalidCall, "Savepoint",
                "Invalid procedure call or argument: the savepoint has "
                "ended");
  }
  db_.Execute("RELEASE SAVEPOINT " + quoted_);
  active_ = false;
}

void Savepoint::Rollback() {
  if (!active_) {
    cpp::Refuse(cpp::kInvalidCall, "Savepoint",
                "Invalid procedure call or argument: the savepoint has "
                "ended");
  }
  active_ = false;
  // Back to the savepoint, then off the stack of savepoints.
  db_.Execute("ROLLBACK TRANSACTION TO SAVEPOINT " + quoted_);
  db_.Execute("RELEASE SAVEPOINT " + quoted_);
}

}  // namespace quintera
