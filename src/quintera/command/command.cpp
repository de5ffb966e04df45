#include "quintera/command/command.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "quintera/command/cell_values.h"
#include "quintera/common/conversions.h"
#include "quintera/common/decimal_math.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/database/connection.h"
#include "quintera/engine/sqlite.h"
#include "quintera/errors/erros.h"
#include "sqlite3vb.h"

namespace quintera {

using cell_values::DoubleHoldsExactly;
using cell_values::IntegerCell;

namespace {

constexpr char16_t kSource[] = u"command";
constexpr Long kNotPrepared = -9994;
constexpr Long kNotOneStatement = -9993;

[[noreturn]] void Raise(Long number, StringView description) {
  throw RaisedError(number, String(kSource), String(description));
}

// One of the platform's errors, raised by the command itself.
[[noreturn]] void RaiseOwn(PlatformError error) {
  RaisedError record = MakePlatformError(error);
  record.Source = kSource;
  throw record;
}

int32_t SaturateLong(int64_t n) {
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// Runs `body` as a member under a handler runs it: whatever leaves the body
// reaches the caller as the handler raises it (CaughtFailure, all five
// fields), without arming a handler on the way that succeeds. For the
// member called once per row.
template <class Body>
auto Handled(Body&& body) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    Erros::CaughtFailure::Current().Pend();
  }
  Erros::RaiseCurrentError();
  return decltype(body())();  // not reached: an error is pending
}

// The kind of a pending value that is converted when the statement runs
// (mobj_Bindings holds the result); never passed to the engine.
constexpr int32_t kConvertAtRun = -1;

// A pending value that leaves the parameter as the statement holds it.
constexpr sqlite3vb_value kKeep = {SQLITE3VB_VALUE_KEEP, 0, {0}};
constexpr sqlite3vb_value kNull = {SQLITE3VB_CELL_NULL, 0, {0}};

// The kinds a command keeps as the engine's view of the value alone
// (command::mobj_Numbers), from which the value is made again exactly.
bool KeptAsNumber(VarType kind) {
  constexpr uint32_t kNumbers =
      1u << unsigned(VarType::kEmpty) | 1u << unsigned(VarType::kNull) |
      1u << unsigned(VarType::kInteger) | 1u << unsigned(VarType::kLong) |
      1u << unsigned(VarType::kByte) | 1u << unsigned(VarType::kBoolean) |
      1u << unsigned(VarType::kDouble);
  return ((1u << unsigned(kind)) & kNumbers) != 0;
}

// The value of kind `kind` (KeptAsNumber) whose engine view is `v`.
Variant NumberValue(VarType kind, const sqlite3vb_value& v) {
  switch (kind) {
    case VarType::kNull:
      return Variant::Null();
    case VarType::kInteger:
      return Variant::Integer(static_cast<int16_t>(v.u.integer));
    case VarType::kLong:
      return Variant::Long(static_cast<int32_t>(v.u.integer));
    case VarType::kByte:
      return Variant::Byte(static_cast<uint8_t>(v.u.integer));
    case VarType::kBoolean:
      return Variant::Boolean(v.u.integer != 0);
    case VarType::kDouble:
      return Variant::Double(v.u.real);
    default:
      return Variant();
  }
}

// The name without its prefix (":", "@" or "$").
StringView Bare(StringView name) {
  if (!name.empty() &&
      (name[0] == u':' || name[0] == u'@' || name[0] == u'$')) {
    name.remove_prefix(1);
  }
  return name;
}

}  // namespace

struct command::Binding {
  int32_t type = SQLITE3VB_CELL_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // TEXT (UTF-8) and BLOB payloads
};

command::command()
    : mobj_Engine(
          RaisingOutOfMemory([] { return std::make_unique<sqlite>(); })),
      mobj_Scratch(
          RaisingOutOfMemory([] { return std::make_unique<Binding>(); })) {}

command::~command() { ReleaseStatement(); }

void command::ReleaseStatement() noexcept {
  EndRead();
  if (mlng_Statement != 0) {
    try {
      // A statement whose connection closed is gone already: the engine
      // refuses the stale handle, which is fine.
      mobj_Engine->statement_finalize(mlng_Statement);
    } catch (...) {
      // Nothing can be reported here; the engine releases the statement
      // with its connection.
    }
  }
  mlng_Statement = 0;
  mlng_Connection = 0;
  mstr_Names.clear();
  mlng_Count = 0;
  mvar_Values.clear();
  mvar_Kinds.clear();
  mobj_Numbers.clear();
  mobj_Pending.clear();
  mbln_Convert = false;
  mobj_Bindings.clear();
}

namespace {

// Ready's failure: -9994, saying whether there was a statement at all.
[[noreturn]] [[gnu::noinline]] void RaiseNotReady(Long statement) {
  if (statement == 0) {
    Raise(kNotPrepared, u"The command is not prepared: call Prepare first");
  }
  Raise(kNotPrepared,
        u"The database connection of this command was closed or "
        u"reopened: call Prepare again");
}

}  // namespace

inline Long command::Ready() const {
  if (mlng_Statement == 0 || mobj_Connection->Handle() != mlng_Connection) {
    RaiseNotReady(mlng_Statement);
  }
  return mlng_Statement;
}

Long command::ReadyStatement() const { return Ready(); }

Long command::ReadyToRun() {
  const Long statement = Ready();
  EndRead();
  return statement;
}

void command::Prepare(database* lobj_Database, StringView lstr_Command) {
  Erros::WithHandler([&] {
    if (lobj_Database == nullptr) RaiseOwn(PlatformError::kObjectRequired);
    // The database's connection, not the object: the command works on as
    // long as it lives, whoever owns the database and for how long.
    std::shared_ptr<Connection> shared = lobj_Database->mobj_Connection;
    ReleaseStatement();
    mstr_Command = lstr_Command;
    mobj_Connection = std::move(shared);
    mlng_Changes = 0;
    mbln_HasRowId = false;
    std::lock_guard<platform::RecursiveLock> entered(mobj_Connection->lock);
    const Long connection = mobj_Connection->Handle();
    if (connection == 0) {
      Raise(kNotPrepared,
            u"The database has no open connection: open it, then call "
            u"Prepare");
    }
    mobj_Connection->SettleOwed(kSource);
    String error;
    Long statement = 0;
    const int32_t rc = mobj_Engine->statement_prepare(
        connection, Utf16ToUtf8(lstr_Command), statement, error);
    if (rc == SQLITE3VB_NO_STATEMENT || rc == SQLITE3VB_MORE_STATEMENTS) {
      Raise(kNotOneStatement,
            u"The command text must hold exactly one SQL statement");
    }
    if (rc != 0 || statement == 0) Erros::RaiseEngineError(error, kSource);
    mlng_Statement = statement;
    mlng_Connection = connection;
    try {
      const Long count = mobj_Engine->statement_parameter_count(statement);
      std::vector<String> names;
      names.reserve(static_cast<size_t>(count > 0 ? count : 0));
      for (Long i = 1; i <= count; ++i) {
        names.push_back(mobj_Engine->statement_parameter_name(statement, i));
      }
      mstr_Names = std::move(names);
      mlng_Count = static_cast<Long>(mstr_Names.size());
      // A new statement holds NULL everywhere, as Empty values bind.
      mvar_Values.assign(mstr_Names.size(), Variant());
      mvar_Kinds.assign(mstr_Names.size(), VarType::kEmpty);
      mobj_Numbers.assign(mstr_Names.size(), kNull);
      mobj_Pending.assign(mstr_Names.size(), kKeep);
      mobj_Bindings.assign(mstr_Names.size(), Binding());
    } catch (...) {
      ReleaseStatement();
      throw;
    }
    return kTrue;
  });
}

inline Long command::PositionOf(const Variant& Index) const {
  if (Index.Type() == VarType::kLong) {
    const Long position = Index.AsLong();
    if (position >= 1 && position <= mlng_Count) {
      return position;
    }
  }
  return PositionOfOther(Index);
}

Long command::PositionOfOther(const Variant& Index) const {
  const Long count = static_cast<Long>(mstr_Names.size());
  switch (Index.Type()) {
    case VarType::kString: {
      // The name as written first, then without its prefix on either side.
      const StringView wanted = Index.AsString();
      for (Long i = 0; i < count; ++i) {
        if (mstr_Names[static_cast<size_t>(i)] == wanted) return i + 1;
      }
      for (Long i = 0; i < count; ++i) {
        const String& name = mstr_Names[static_cast<size_t>(i)];
        if (!name.empty() && name[0] != u'?' && Bare(name) == Bare(wanted)) {
          return i + 1;
        }
      }
      RaiseOwn(PlatformError::kInvalidProcedureCall);
    }
    case VarType::kLong: {
      const Long position = Index.AsLong();
      if (position < 1 || position > count) Erros::RaiseOutOfRange(kSource);
      return position;
    }
    case VarType::kInteger:
    case VarType::kByte:
    case VarType::kSingle:
    case VarType::kDouble:
    case VarType::kCurrency:
    case VarType::kLongLong:
    case VarType::kULongLong:
    case VarType::kDecimal: {
      const Long position = ToLong(Index);
      if (position < 1 || position > count) Erros::RaiseOutOfRange(kSource);
      return position;
    }
    default:
      RaiseOwn(PlatformError::kTypeMismatch);
  }
}

namespace {

// UTF-8 of `text` into `out`, reusing its room: ASCII unit for unit, the
// rest through Utf16ToUtf8 (NUL characters are kept either way).
void Utf8Into(StringView text, std::string& out) {
  out.resize(text.size());
  unsigned outside = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    outside |= static_cast<unsigned>(text[i] >= 0x80);
    out[i] = static_cast<char>(text[i]);
  }
  if (outside != 0) out = Utf16ToUtf8(text);
}

}  // namespace

void command::Convert(const Variant& value, Binding& out) {
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      out.type = SQLITE3VB_CELL_NULL;
      return;
    case VarType::kInteger:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsInteger();
      return;
    case VarType::kLong:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsLong();
      return;
    case VarType::kByte:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsByte();
      return;
    case VarType::kBoolean:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsBoolean() != 0 ? -1 : 0;
      return;
    case VarType::kSingle:
      out.type = SQLITE3VB_CELL_DOUBLE;
      out.real = value.AsSingle();
      return;
    case VarType::kDouble:
      out.type = SQLITE3VB_CELL_DOUBLE;
      out.real = value.AsDouble();
      return;
    case VarType::kCurrency: {
      // The value is scaled / 10^4 = scaled / (2^4 * 5^4): integral when
      // 10^4 divides it, held exactly by a double when 5^4 does and the
      // quotient fits the significand.
      const int64_t scaled = value.AsCurrency();
      if (scaled % 10000 == 0) {
        out.type = SQLITE3VB_CELL_LONG;
        out.integer = scaled / 10000;
      } else if (const int64_t sixteenths = scaled / 625;
                 scaled % 625 == 0 && DoubleHoldsExactly(sixteenths)) {
        // Exact: 625 divides the scaled value.
        out.type = SQLITE3VB_CELL_DOUBLE;
        out.real = static_cast<double>(sixteenths) / 16.0;
      } else {
        out.type = SQLITE3VB_CELL_TEXT;
        Utf8Into(ToText(value), out.bytes);
      }
      return;
    }
    case VarType::kLongLong:
      out.type = SQLITE3VB_CELL_LONG;
      out.integer = value.AsLongLong();
      return;
    case VarType::kULongLong:
    case VarType::kDecimal: {
      // An integer when the value is one the engine's INTEGER holds, else a
      // REAL when the double is exact, else the exact decimal text.
      const Decimal number = value.Type() == VarType::kDecimal
                                 ? value.AsDecimal()
                                 : DecimalOf(value.AsULongLong());
      if (const std::optional<int64_t> n = DecimalToInt64(number)) {
        out.type = SQLITE3VB_CELL_LONG;
        out.integer = *n;
      } else if (const std::optional<double> d = DecimalToExactDouble(number)) {
        out.type = SQLITE3VB_CELL_DOUBLE;
        out.real = *d;
      } else {
        out.type = SQLITE3VB_CELL_TEXT;
        out.bytes = DecimalText(number);
      }
      return;
    }
    case VarType::kDate:
      out.type = SQLITE3VB_CELL_TEXT;
      Utf8Into(ToText(value), out.bytes);
      return;
    case VarType::kString:
      out.type = SQLITE3VB_CELL_TEXT;
      Utf8Into(value.AsString(), out.bytes);
      return;
    case VarType::kBytes: {
      const std::span<const uint8_t> bytes = value.AsBytes();
      out.type = SQLITE3VB_CELL_BLOB;
      out.bytes.assign(reinterpret_cast<const char*>(bytes.data()),
                       bytes.size());
      return;
    }
    case VarType::kArray: {
      const VariantArray* array = value.AsArray();
      if (array == nullptr || array->Element() != VarType::kByte ||
          array->Dimensions() != 1) {
        RaiseOwn(PlatformError::kTypeMismatch);
      }
      out.bytes.clear();
      for (const Variant& cell : array->Cells()) {
        if (cell.Type() != VarType::kByte) {
          RaiseOwn(PlatformError::kTypeMismatch);
        }
        out.bytes.push_back(static_cast<char>(cell.AsByte()));
      }
      out.type = SQLITE3VB_CELL_BLOB;
      return;
    }
    default:
      RaiseOwn(PlatformError::kTypeMismatch);
  }
}

inline void command::EngineView(const Binding& b, sqlite3vb_value& v) {
  v.type = b.type;
  v.size = 0;
  switch (b.type) {
    case SQLITE3VB_CELL_LONG:
      v.u.integer = b.integer;
      break;
    case SQLITE3VB_CELL_DOUBLE:
      v.u.real = b.real;
      break;
    case SQLITE3VB_CELL_TEXT:
    case SQLITE3VB_CELL_BLOB:
      if (b.bytes.size() > UINT32_MAX) {
        RaisePlatformError(PlatformError::kOverflow);
      }
      v.size = static_cast<uint32_t>(b.bytes.size());
      v.u.data = b.bytes.data();
      break;
    default:
      v.u.integer = 0;
      break;
  }
}

void command::Fill(const std::vector<Binding>& bindings,
                   std::vector<sqlite3vb_value>& values) {
  values.resize(bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i)
    EngineView(bindings[i], values[i]);
}

namespace {

// The engine's view of `value` when the engine takes its kind as it is,
// else kConvertAtRun. A text's view points into the value's own text,
// which never changes: the shared text of a long one, the variant itself
// for a short one, so the view lasts as long as that variant stays put.
inline sqlite3vb_value ViewOf(const Variant& value) {
  sqlite3vb_value v;
  v.size = 0;
  v.u.integer = 0;
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      v.type = SQLITE3VB_CELL_NULL;
      break;
    case VarType::kInteger:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsInteger();
      break;
    case VarType::kLong:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsLong();
      break;
    case VarType::kByte:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsByte();
      break;
    case VarType::kBoolean:
      v.type = SQLITE3VB_CELL_LONG;
      v.u.integer = value.AsBoolean() != 0 ? -1 : 0;
      break;
    case VarType::kSingle:
      v.type = SQLITE3VB_CELL_DOUBLE;
      v.u.real = value.AsSingle();
      break;
    case VarType::kDouble:
      v.type = SQLITE3VB_CELL_DOUBLE;
      v.u.real = value.AsDouble();
      break;
    case VarType::kString: {
      const StringView text = value.AsString();
      if (text.size() > UINT32_MAX) {
        v.type = kConvertAtRun;  // refused (overflow) when it runs
        break;
      }
      v.type = SQLITE3VB_VALUE_TEXT16;
      v.size = static_cast<uint32_t>(text.size());
      v.u.data = text.data();
      break;
    }
    case VarType::kBytes: {
      const std::span<const uint8_t> bytes = value.AsBytes();
      if (bytes.size() > UINT32_MAX) {
        v.type = kConvertAtRun;
        break;
      }
      v.type = SQLITE3VB_CELL_BLOB;
      v.size = static_cast<uint32_t>(bytes.size());
      v.u.data = bytes.data();
      break;
    }
    default:
      v.type = kConvertAtRun;
      break;
  }
  return v;
}

}  // namespace

Variant command::KeptValue(size_t at) const {
  if (KeptAsNumber(mvar_Kinds[at])) {
    return NumberValue(mvar_Kinds[at], mobj_Numbers[at]);
  }
  if (KeptAsText(at)) {
    return Variant::String(Utf8ToUtf16(mobj_Bindings[at].bytes));
  }
  return mvar_Values[at];
}

void command::SetAllPending() noexcept {
  for (size_t i = 0; i < mvar_Values.size(); ++i) {
    if (KeptAsNumber(mvar_Kinds[i])) {
      mobj_Pending[i] = mobj_Numbers[i];
    } else if (KeptAsText(i)) {
      // KeepText took only a text whose size the engine's view holds.
      EngineView(mobj_Bindings[i], mobj_Pending[i]);
    } else {
      mobj_Pending[i] = ViewOf(mvar_Values[i]);
    }
    mbln_Convert |= mobj_Pending[i].type == kConvertAtRun;
  }
}

void command::ConvertPending() {
  for (size_t i = 0; i < mobj_Pending.size(); ++i) {
    if (mobj_Pending[i].type == kConvertAtRun) {
      Convert(mvar_Values[i], mobj_Bindings[i]);
      EngineView(mobj_Bindings[i], mobj_Values[i]);
    } else {
      mobj_Values[i] = mobj_Pending[i];
    }
  }
}

inline void command::Sent() noexcept {
  // The engine reads nothing else of a KEEP entry.
  for (sqlite3vb_value& v : mobj_Pending) v.type = SQLITE3VB_VALUE_KEEP;
  mbln_Convert = false;
}

void command::SentFromElsewhere() noexcept { Sent(); }

void command::BindAll(Long statement) {
  for (size_t i = 0; i < mvar_Values.size(); ++i) {
    // A text kept as UTF-8 is in the engine's form already.
    if (!KeptAsText(i)) Convert(KeptValue(i), mobj_Bindings[i]);
  }
  Fill(mobj_Bindings, mobj_Values);
  const int32_t rc = mobj_Engine->statement_bind_values(statement, mobj_Values);
  if (rc != 0) {
    Erros::RaiseEngineError(u"the engine refused the parameters (code " +
                                Widen(std::to_string(rc)) + u")",
                            kSource);
  }
}

// The two Parameter members arm no handler (they are properties, called
// once per value in a loop); what they raise reaches the caller as it is.
Variant command::Parameter(const Variant& Index) const {
  return RaisingOutOfMemory([&] {
    Ready();
    return KeptValue(static_cast<size_t>(PositionOf(Index) - 1));
  });
}

void command::CheckBindable(const Variant& Value) {
  if (ViewOf(Value).type == kConvertAtRun) {
    // Converted once to find what is refused (13; 6 for a Date beyond the
    // calendar), and again when the statement runs.
    Convert(Value, *mobj_Scratch);
  }
}

void command::Keep(size_t at, const Variant& Value) {
  sqlite3vb_value view = ViewOf(Value);
  mbln_Convert |= view.type == kConvertAtRun;
  const VarType kind = Value.Type();
  if (KeptAsNumber(kind)) {
    // A number is kept as its view; a text or BLOB kept before goes.
    Variant& kept = mvar_Values[at];
    if (!KeptAsNumber(kept.Type())) kept.Clear();
    mobj_Numbers[at] = view;
  } else {
    // The copy comes last (an array's may need memory); a text's cannot
    // fail. The view is the kept copy's: a short text lives inside its
    // variant, so a view of the caller's would die with the caller's.
    mvar_Values[at] = Value;
    view = ViewOf(mvar_Values[at]);
  }
  mvar_Kinds[at] = kind;
  mobj_Pending[at] = view;
}

bool command::KeptAsText(size_t at) const noexcept {
  return mvar_Kinds[at] == VarType::kString && mvar_Values[at].IsEmpty();
}

void command::KeepText(size_t at, std::string_view text) {
  Binding& binding = mobj_Bindings[at];
  // The copy comes first: when it runs out of memory nothing has changed.
  binding.bytes.assign(text);
  binding.type = SQLITE3VB_CELL_TEXT;
  Variant& kept = mvar_Values[at];
  if (!kept.IsEmpty()) kept.Clear();
  mvar_Kinds[at] = VarType::kString;
  EngineView(binding, mobj_Pending[at]);
}

void command::KeepNumber(size_t at, VarType kind,
                         const sqlite3vb_value& view) noexcept {
  // A text or BLOB kept before goes.
  Variant& kept = mvar_Values[at];
  if (!kept.IsEmpty()) kept.Clear();
  mobj_Numbers[at] = view;
  mvar_Kinds[at] = kind;
  mobj_Pending[at] = view;
}

void command::Parameter(const Variant& Index, const Variant& Value) {
  RaisingOutOfMemory([&] {
    Ready();
    const size_t at = static_cast<size_t>(PositionOf(Index) - 1);
    // The kind is checked here and the value converted when the statement
    // runs, so what is refused is refused now, before anything changed.
    CheckBindable(Value);
    Keep(at, Value);
  });
}

void command::ClearParameters() {
  Erros::WithHandler([&] {
    if (mlng_Statement == 0) RaiseNotReady(0);
    std::lock_guard<platform::RecursiveLock> entered(mobj_Connection->lock);
    const Long statement = ReadyToRun();
    const int32_t rc = mobj_Engine->statement_clear_bindings(statement);
    if (rc != 0) {
      Erros::RaiseEngineError(u"the engine could not clear the parameters",
                              kSource);
    }
    // The statement holds NULL everywhere now, as Empty values bind.
    for (Variant& v : mvar_Values) v.Clear();
    std::fill(mvar_Kinds.begin(), mvar_Kinds.end(), VarType::kEmpty);
    Sent();
    return kTrue;
  });
}

Long command::ParameterCount() const {
  return Erros::WithHandler([&] {
    Ready();
    return static_cast<Long>(mstr_Names.size());
  });
}

String command::ParameterName(Long Position) const {
  return Erros::WithHandler([&] {
    Ready();
    if (Position < 1 || Position > static_cast<Long>(mstr_Names.size())) {
      Erros::RaiseOutOfRange(kSource);
    }
    return mstr_Names[static_cast<size_t>(Position - 1)];
  });
}

String command::CommandText() const {
  return RaisingOutOfMemory([&] { return mstr_Command; });
}

Long command::Changes() const { return mlng_Changes; }

Variant command::LastInsertRowId() const {
  return RaisingOutOfMemory(
      [&] { return mbln_HasRowId ? IntegerCell(mlng_RowId) : Variant(); });
}

void command::RunInto(Long statement, ResultTarget& table_target,
                      int64_t& changes, int64_t& lines, int64_t& rowid) {
  if (std::any_of(mobj_Pending.begin(), mobj_Pending.end(),
                  [](const sqlite3vb_value& v) {
                    return v.type != SQLITE3VB_VALUE_KEEP;
                  })) {
    BindAll(statement);
    Sent();
  }
  String error;
  EngineTable table = mobj_Engine->statement_run(statement, changes, error);
  if (!table.HasTable()) {
    if (!TrimSpaces(error).empty()) Erros::RaiseEngineError(error, kSource);
    RaisePlatformError(PlatformError::kOutOfMemory);
  }
  // The resultset takes the engine's block as database::Execute hands it
  // over, and reads its cells as they are asked for.
  std::unique_ptr<CellTable> cells = table.TakeCells();
  const int64_t data_rows = int64_t{cells->Rows()} - 1;
  const bool has_columns = cells->Columns() > 0;
  table_target.TakeCells(std::move(cells));
  if (!TrimSpaces(error).empty()) Erros::RaiseEngineError(error, kSource);
  lines = has_columns ? data_rows : changes;
  rowid = mobj_Engine->last_insert_rowid64(mlng_Connection);
}

std::span<const sqlite3vb_value> command::PendingValues() {
  if (!mbln_Convert) return mobj_Pending;
  mobj_Values.resize(mobj_Pending.size());
  ConvertPending();
  return mobj_Values;
}

void command::RunOnce(Long statement, ResultTarget* lrs_Table,
                      Long* llng_LinesAffected) {
  int64_t changes = 0;
  int64_t lines = 0;
  int64_t rowid = 0;
  if (lrs_Table != nullptr) {
    RunInto(statement, *lrs_Table, changes, lines, rowid);
  } else {
    // The values written since the last run go with the run, in one
    // engine call; the others stay as the statement holds them.
    const std::span<const sqlite3vb_value> values = PendingValues();
    String error;
    int64_t rows = 0;
    const int32_t rc = mobj_Engine->statement_execute16(statement, values, rows,
                                                        changes, rowid, error);
    // Refused, the values stay pending: some may be bound, some not.
    if (rc != 0) Erros::RaiseEngineError(error, kSource);
    Sent();
    lines = rows > 0 ? rows : changes;
  }
  mlng_Changes = SaturateLong(changes);
  mlng_RowId = rowid;
  mbln_HasRowId = true;
  if (llng_LinesAffected) *llng_LinesAffected = SaturateLong(lines);
}

Boolean command::Execute(ResultTarget* lrs_Table, Long* llng_LinesAffected) {
  return Handled([&] {
    if (mlng_Statement == 0) RaiseNotReady(0);
    Connection& connection = *mobj_Connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    const Long statement = ReadyToRun();
    connection.SettleOwed(kSource);
    RunOnce(statement, lrs_Table, llng_LinesAffected);
    return kTrue;
  });
}

namespace {

// What an ExecuteRows failure's Description gains when the engine ended
// the caller's transaction with it.
String WithCallerRolledBack(StringView description) {
  String text(TrimSpaces(description));
  if (!text.empty()) text += text.back() == u'.' ? u" " : u". ";
  text += u"The caller's transaction was rolled back.";
  return text;
}

}  // namespace

bool command::RollBackRows(Connection& connection, bool own) noexcept {
  sqlite& engine = *mobj_Engine;
  // Whether the connection is inside a transaction; when that cannot be
  // told, it is taken to be, so a rollback is tried or owed.
  auto inside = [&]() noexcept {
    try {
      return engine.autocommit(mlng_Connection) == 0;
    } catch (...) {
      return true;
    }
  };
  // Whether the engine ran `sql` (whatever its error text).
  auto ran = [&](StringView sql) noexcept {
    try {
      String error;
      return connection.Run(sql, error);
    } catch (...) {
      return false;
    }
  };
  if (own) {
    // The engine may have rolled the transaction back itself.
    if (inside() && !ran(u"ROLLBACK TRANSACTION") && inside()) {
      connection.owed = OwedRollback::kTransaction;
    }
    return false;
  }
  // Outside any transaction now: the engine rolled back the caller's, and
  // the savepoint with it.
  if (!inside()) return true;
  if (!ran(u"ROLLBACK TO quintera_rows")) {
    connection.owed = OwedRollback::kSavepoint;
    return false;
  }
  // An empty savepoint left open (its RELEASE failed) goes with the
  // caller's COMMIT or ROLLBACK and changes nothing either does.
  ran(u"RELEASE quintera_rows");
  return false;
}

Boolean command::ExecuteRows(const Variant& rows, Long* llng_ErrorLine,
                             Long* llng_LinesAffected,
                             std::optional<Long> RowCount, Long Layout) {
  sqlite& engine = *mobj_Engine;
  // Runs one statement of the transaction's frame on the connection.
  auto run = [&](StringView sql) {
    String message;
    EngineTable done = engine.sqlite_getTable(mlng_Connection, sql, message);
    if (!done.HasTable() || !TrimSpaces(message).empty()) {
      if (!TrimSpaces(message).empty()) {
        Erros::RaiseEngineError(message, kSource);
      }
      RaisePlatformError(PlatformError::kOutOfMemory);
    }
  };
  return Erros::WithHandler([&] {
    if (mlng_Statement == 0) RaiseNotReady(0);
    Connection& connection = *mobj_Connection;
    // Held through the failure road too, so the rows are rolled back before
    // another thread's statement runs.
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    const Long statement = ReadyToRun();
    connection.SettleOwed(kSource);
    // Set once the transaction (or savepoint) is open: a failure from then
    // on gives ErrorLine `index` and rolls the rows back.
    bool begun = false;
    bool own = false;
    Long index = 0;
    try {
      // A script's array of arrays arrives as an object: its rows are read
      // into an array of rows x parameters first.
      Variant script_rows;
      const VariantArray& array = RowsArray(rows, script_rows);
      if (array.Dimensions() != 2) Erros::RaiseOutOfRange(kSource);
      if (Layout != 0 && Layout != 1) Erros::RaiseOutOfRange(kSource);
      // The dimension of the rows and that of the parameters.
      const int row_dim = Layout == 0 ? 0 : 1;
      const Bound row_bound = array.Bounds()[size_t(row_dim)];
      const Bound column_bound = array.Bounds()[size_t(1 - row_dim)];
      int64_t count = row_bound.Count();
      if (RowCount) {
        if (*RowCount < 0 || *RowCount > count) {
          Erros::RaiseOutOfRange(kSource);
        }
        count = *RowCount;
      }
      if (count <= 0) {
        if (llng_LinesAffected) *llng_LinesAffected = 0;
        return kTrue;
      }
      const int64_t columns = column_bound.Count();
      // Cell (row r, parameter c) of the row-major cells (the last
      // dimension varies fastest) is at r * row_step + c * column_step.
      const int64_t row_step = Layout == 0 ? columns : 1;
      const int64_t column_step = Layout == 0 ? 1 : row_bound.Count();
      if (columns != static_cast<int64_t>(mstr_Names.size())) {
        Erros::RaiseOutOfRange(kSource);
      }

      // Inside the caller's transaction a savepoint takes the place of a
      // transaction of our own, so a failure undoes this call's rows only
      // and the caller's transaction stays open.
      own = engine.autocommit(mlng_Connection) != 0;
      run(own ? u"BEGIN TRANSACTION" : u"SAVEPOINT quintera_rows");
      begun = true;
      index = row_bound.lower;
      int64_t total = 0;
      int64_t rowid = 0;
      // The statement holds the rows' values from here on; the values of
      // Parameter are bound again before the next Execute.
      SetAllPending();
      // Rows go to the engine in chunks, each converted first and run in
      // one call. A value that cannot be bound fails its row after the rows
      // before it ran, as if each row were converted and run in turn: the
      // conversion's own failure is kept and raised, and nothing after the
      // row runs. A statement without parameters runs once per row.
      constexpr int64_t kChunk = 256;
      const Variant* cells = array.Cells().data();
      String error;
      for (int64_t first = 0; first < count; first += kChunk) {
        const int64_t chunk = std::min(kChunk, count - first);
        mobj_Row.resize(static_cast<size_t>(chunk * columns));
        int64_t converted = 0;
        std::exception_ptr refusal;
        for (; converted < chunk; ++converted) {
          const Variant* row = cells + (first + converted) * row_step;
          Binding* to = mobj_Row.data() + converted * columns;
          try {
            for (int64_t c = 0; c < columns; ++c) {
              Convert(row[c * column_step], to[c]);
            }
          } catch (...) {
            refusal = std::current_exception();
            break;
          }
        }
        mobj_Row.resize(static_cast<size_t>(converted * columns));
        Fill(mobj_Row, mobj_Values);
        Long done = 0;
        int32_t rc = 0;
        if (converted > 0) {
          int64_t changes = 0;
          try {
            rc = engine.statement_execute_rows(
                statement, static_cast<Long>(converted),
                static_cast<Long>(columns), mobj_Values, done, changes, rowid,
                error);
          } catch (...) {
            // A failure that raises on the way back (its message lost for
            // want of memory) still names the row the engine stopped at.
            index = static_cast<Long>(row_bound.lower + first + done);
            throw;
          }
          total += changes;
        }
        index = static_cast<Long>(row_bound.lower + first + done);
        if (rc != 0) Erros::RaiseEngineError(error, kSource);
        if (refusal) std::rethrow_exception(refusal);
      }
      index = static_cast<Long>(row_bound.lower + count);
      run(own ? u"COMMIT TRANSACTION" : u"RELEASE quintera_rows");
      begun = false;
      mlng_Changes = SaturateLong(total);
      mlng_RowId = rowid;
      mbln_HasRowId = true;
      if (llng_LinesAffected) *llng_LinesAffected = SaturateLong(total);
      return kTrue;
    } catch (...) {
      if (!begun) throw;
      if (llng_ErrorLine) *llng_ErrorLine = index;
      // The failure is what the caller receives; a rollback that cannot run
      // on top of it is owed to the connection.
      if (RollBackRows(connection, own)) {
        RaisedError record = Erros::CaughtError();
        record.Description = WithCallerRolledBack(record.Description);
        throw record;
      }
      throw;
    }
  });
}
}  // namespace quintera
