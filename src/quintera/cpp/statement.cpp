#include "quintera/cpp/statement.h"

#include <utility>

#include "quintera/command/command.h"
#include "quintera/common/text.h"
#include "quintera/common/utf8_string.h"
#include "quintera/cpp/calls.h"
#include "quintera/cpp/database.h"
#include "quintera/cpp/rows_state.h"

namespace quintera {
namespace cpp {

struct StatementState {
  Ref<command> statement;
  Rows run;  // the rows of the current run of Step
  bool running = false;
  int64_t row = -1;  // the row Step stands on (0 for the first)
};

namespace {

constexpr char kSource[] = "Statement";

}  // namespace
}  // namespace cpp

std::u16string Statement::Param::Widened(std::string_view name) {
  return Utf8ToUtf16(name);
}

Variant Statement::Param::Key(std::string_view name) {
  return StringFromUtf8(name);
}

Statement::Statement(const Database& db, std::string_view sql)
    : Statement(db, StringView(Utf8ToUtf16(sql))) {}

Statement::Statement(const Database& db, std::u16string_view sql) {
  database& core = db.Core();
  auto state = std::make_shared<cpp::StatementState>();
  cpp::Calling([&] {
    state->statement = MakeRef<command>();
    state->statement->Prepare(&core, sql);
  });
  state_ = std::move(state);
}

cpp::StatementState& Statement::State() const {
  if (!state_) {
    cpp::Refuse(cpp::kObjectNotSet, cpp::kSource,
                "Object variable not set: an empty Statement handle");
  }
  return *state_;
}

void Statement::BindValue(const Param& p, const Variant& value) {
  command& statement = *State().statement;
  cpp::Calling([&] { statement.Parameter(p.Index(), value); });
}

// Numbers reach the core without a Variant: bound once per value, in the
// loops that fill tables.
void Statement::BindInteger(const Param& p, int64_t value) {
  command& statement = *State().statement;
  cpp::Calling([&] { statement.ParameterInteger(p.Index(), value); });
}

void Statement::BindReal(const Param& p, double value) {
  command& statement = *State().statement;
  cpp::Calling([&] { statement.ParameterReal(p.Index(), value); });
}

void Statement::Bind(const Param& p, std::string_view text) {
  // The core keeps a UTF-8 text as it is, for the engine.
  command& statement = *State().statement;
  cpp::Calling([&] { statement.Parameter(p.Index(), text); });
}

void Statement::Bind(const Param& p, std::u16string_view text) {
  BindValue(p, Variant::String(text));
}

void Statement::Bind(const Param& p, std::span<const uint8_t> bytes) {
  BindValue(p, Variant::Bytes(bytes));
}

void Statement::Bind(const Param& p, std::span<const std::byte> bytes) {
  BindValue(p,
            Variant::Bytes(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

void Statement::Bind(const Param& p, std::nullptr_t) {
  BindValue(p, Variant::Null());
}

void Statement::ClearBindings() {
  command& statement = *State().statement;
  cpp::Calling([&] { statement.ClearParameters(); });
}

int Statement::ParameterCount() const {
  command& statement = *State().statement;
  return cpp::Calling([&] { return int{statement.ParameterCount()}; });
}

int64_t Statement::Exec() {
  cpp::StatementState& state = State();
  if (state.running) Reset();
  return cpp::Calling([&] {
    state.statement->Execute();
    return int64_t{state.statement->Changes()};
  });
}

Rows Statement::Query() {
  cpp::StatementState& state = State();
  return cpp::LoadRows(
      [&](ResultTarget* table) { state.statement->Execute(table); });
}

bool Statement::Step() {
  cpp::StatementState& state = State();
  if (!state.running) {
    state.run = Query();
    state.running = true;
    state.row = -1;
  }
  if (++state.row < state.run.Count()) return true;
  // Past the last row: the run is over and the next Step runs again. The
  // columns stay known until then.
  state.running = false;
  return false;
}

void Statement::Reset() {
  cpp::StatementState& state = State();
  state.running = false;
  state.row = -1;
  state.run = Rows();
}

Cell Statement::Column(int column) const {
  const cpp::StatementState& state = State();
  if (!state.running) {
    cpp::Refuse(cpp::kOutOfRange, cpp::kSource,
                "Subscript out of range: no current row (Step first)");
  }
  return state.run.At(state.row)[column];
}

Cell Statement::Column(std::string_view name) const {
  const cpp::StatementState& state = State();
  if (!state.running) {
    cpp::Refuse(cpp::kOutOfRange, cpp::kSource,
                "Subscript out of range: no current row (Step first)");
  }
  return state.run.At(state.row)[name];
}

int Statement::ColumnCount() const { return State().run.ColumnCount(); }

const std::string& Statement::ColumnName(int column) const {
  return State().run.ColumnName(column);
}

int64_t Statement::Changes() const {
  return int64_t{State().statement->Changes()};
}

int64_t Statement::LastInsertRowId() const {
  const Variant id = State().statement->LastInsertRowId();
  return id.IsEmpty() ? 0 : Cell(id).Int64();
}

std::string Statement::Sql() const {
  return Utf16ToUtf8(State().statement->CommandText());
}

}  // namespace quintera
