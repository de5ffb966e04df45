#include "quintera/command/command.h"

#include <climits>
#include <string>

#include "quintera/common/conversions.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/engine/sqlite.h"
#include "quintera/errors/erros.h"
#include "sqlite3vb.h"

namespace quintera {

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

bool DoubleHoldsExactly(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  while (magnitude != 0 && (magnitude & 1) == 0) magnitude >>= 1;
  return magnitude < (uint64_t{1} << 53);
}

// An INTEGER as cells are typed: Long when it fits, else Double when the
// double holds it exactly, else its decimal text.
Variant IntegerCell(int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    return Variant::Long(static_cast<int32_t>(value));
  }
  if (DoubleHoldsExactly(value)) {
    return Variant::Double(static_cast<double>(value));
  }
  return Variant::String(Widen(std::to_string(value)));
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

command::command()
    : mobj_Engine(
          RaisingOutOfMemory([] { return std::make_unique<sqlite>(); })) {}

command::~command() { ReleaseStatement(); }

void command::ReleaseStatement() noexcept {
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
  mvar_Values.clear();
}

Long command::Ready() const {
  if (mlng_Statement == 0) {
    Raise(kNotPrepared, u"The command is not prepared: call Prepare first");
  }
  if (mobj_Database->Handle() != mlng_Connection) {
    Raise(kNotPrepared,
          u"The database connection of this command was closed or "
          u"reopened: call Prepare again");
  }
  return mlng_Statement;
}

void command::Prepare(database* lobj_Database, StringView lstr_Command) {
  Erros::WithHandler([&] {
    if (lobj_Database == nullptr) RaiseOwn(PlatformError::kObjectRequired);
    Ref<database> db(lobj_Database);
    ReleaseStatement();
    mstr_Command = lstr_Command;
    mobj_Database = db;
    mlng_Changes = 0;
    mvar_LastInsertRowId.Clear();
    const Long connection = db->Handle();
    if (connection == 0) {
      Raise(kNotPrepared,
            u"The database has no open connection: open it, then call "
            u"Prepare");
    }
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
      mvar_Values.assign(mstr_Names.size(), Variant());
    } catch (...) {
      ReleaseStatement();
      throw;
    }
    return kTrue;
  });
}

Long command::PositionOf(const Variant& Index) const {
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
    case VarType::kInteger:
    case VarType::kLong:
    case VarType::kByte:
    case VarType::kSingle:
    case VarType::kDouble:
    case VarType::kCurrency: {
      const Long position = ToLong(Index);
      if (position < 1 || position > count) Erros::RaiseOutOfRange(kSource);
      return position;
    }
    default:
      RaiseOwn(PlatformError::kTypeMismatch);
  }
}

void command::BindValue(Long statement, Long position,
                        const Variant& value) const {
  sqlite& engine = *mobj_Engine;
  int32_t rc = 0;
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      rc = engine.statement_bind_null(statement, position);
      break;
    case VarType::kInteger:
      rc = engine.statement_bind_int64(statement, position, value.AsInteger());
      break;
    case VarType::kLong:
      rc = engine.statement_bind_int64(statement, position, value.AsLong());
      break;
    case VarType::kByte:
      rc = engine.statement_bind_int64(statement, position, value.AsByte());
      break;
    case VarType::kBoolean:
      rc = engine.statement_bind_int64(statement, position,
                                       value.AsBoolean() != 0 ? -1 : 0);
      break;
    case VarType::kSingle:
      rc = engine.statement_bind_double(statement, position, value.AsSingle());
      break;
    case VarType::kDouble:
      rc = engine.statement_bind_double(statement, position, value.AsDouble());
      break;
    case VarType::kCurrency: {
      // The value is scaled / 10^4 = scaled / (2^4 * 5^4): integral when
      // 10^4 divides it, held exactly by a double when 5^4 does and the
      // quotient fits the significand.
      const int64_t scaled = value.AsCurrency();
      if (scaled % 10000 == 0) {
        rc = engine.statement_bind_int64(statement, position, scaled / 10000);
      } else if (const int64_t sixteenths = scaled / 625;
                 scaled % 625 == 0 && DoubleHoldsExactly(sixteenths)) {
        // Exact: 625 divides the scaled value.
        rc = engine.statement_bind_double(
            statement, position, static_cast<double>(sixteenths) / 16.0);
      } else {
        rc = engine.statement_bind_text(statement, position,
                                        Utf16ToUtf8(ToText(value)));
      }
      break;
    }
    case VarType::kDate:
      rc = engine.statement_bind_text(statement, position,
                                      Utf16ToUtf8(ToText(value)));
      break;
    case VarType::kString:
      rc = engine.statement_bind_text(statement, position,
                                      Utf16ToUtf8(value.AsString()));
      break;
    case VarType::kBytes:
      rc = engine.statement_bind_blob(statement, position, value.AsBytes());
      break;
    case VarType::kArray: {
      const VariantArray* array = value.AsArray();
      if (array == nullptr || array->Element() != VarType::kByte ||
          array->Dimensions() != 1) {
        RaiseOwn(PlatformError::kTypeMismatch);
      }
      std::vector<uint8_t> bytes;
      bytes.reserve(array->Cells().size());
      for (const Variant& cell : array->Cells()) {
        if (cell.Type() != VarType::kByte) {
          RaiseOwn(PlatformError::kTypeMismatch);
        }
        bytes.push_back(cell.AsByte());
      }
      rc = engine.statement_bind_blob(statement, position, bytes);
      break;
    }
    default:
      RaiseOwn(PlatformError::kTypeMismatch);
  }
  if (rc != 0) {
    Erros::RaiseEngineError(u"the engine refused the value of parameter " +
                                Widen(std::to_string(position)) + u" (code " +
                                Widen(std::to_string(rc)) + u")",
                            kSource);
  }
}

Variant command::Parameter(const Variant& Index) const {
  return Erros::WithHandler([&] {
    Ready();
    return mvar_Values[static_cast<size_t>(PositionOf(Index) - 1)];
  });
}

void command::Parameter(const Variant& Index, const Variant& Value) {
  Erros::WithHandler([&] {
    const Long statement = Ready();
    const Long position = PositionOf(Index);
    Variant copy = Value;  // before binding, so running out changes nothing
    BindValue(statement, position, Value);
    mvar_Values[static_cast<size_t>(position - 1)] = std::move(copy);
    return kTrue;
  });
}

void command::ClearParameters() {
  Erros::WithHandler([&] {
    const Long statement = Ready();
    const int32_t rc = mobj_Engine->statement_clear_bindings(statement);
    if (rc != 0) {
      Erros::RaiseEngineError(u"the engine could not clear the parameters",
                              kSource);
    }
    for (Variant& v : mvar_Values) v.Clear();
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
  return RaisingOutOfMemory([&] { return mvar_LastInsertRowId; });
}

Boolean command::Execute(ResultTarget* lrs_Table, Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    const Long statement = Ready();
    String error;
    int64_t changes = 0;
    int64_t lines = 0;
    if (lrs_Table != nullptr) {
      EngineTable table = mobj_Engine->statement_run(statement, changes, error);
      if (!table.HasTable()) {
        if (!TrimSpaces(error).empty()) {
          Erros::RaiseEngineError(error, kSource);
        }
        RaisePlatformError(PlatformError::kOutOfMemory);
      }
      std::unique_ptr<VariantTable> rows = table.ToVariantTable();
      const int64_t data_rows = rows->Bounds()[0].Count() - 1;
      const bool has_columns = rows->Bounds()[1].Count() > 0;
      lrs_Table->TakeTable(std::move(rows));
      if (!TrimSpaces(error).empty()) Erros::RaiseEngineError(error, kSource);
      lines = has_columns ? data_rows : changes;
    } else {
      int64_t rows = 0;
      const int32_t rc =
          mobj_Engine->statement_execute(statement, rows, changes, error);
      if (rc != 0) Erros::RaiseEngineError(error, kSource);
      lines = rows > 0 ? rows : changes;
    }
    mlng_Changes = SaturateLong(changes);
    mvar_LastInsertRowId =
        IntegerCell(mobj_Engine->last_insert_rowid64(mlng_Connection));
    if (llng_LinesAffected) *llng_LinesAffected = SaturateLong(lines);
    return kTrue;
  });
}

Boolean command::ExecuteRows(const Variant& rows, Long* llng_ErrorLine,
                             Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    const Long statement = Ready();
    if (rows.Type() != VarType::kArray || rows.AsArray() == nullptr) {
      RaiseOwn(PlatformError::kTypeMismatch);
    }
    const VariantArray& array = *rows.AsArray();
    if (array.Dimensions() != 2) Erros::RaiseOutOfRange(kSource);
    const Bound row_bound = array.Bounds()[0];
    const Bound column_bound = array.Bounds()[1];
    if (row_bound.Count() <= 0) {
      if (llng_LinesAffected) *llng_LinesAffected = 0;
      return kTrue;
    }
    const int64_t columns = column_bound.Count();
    if (columns != static_cast<int64_t>(mstr_Names.size())) {
      Erros::RaiseOutOfRange(kSource);
    }

    sqlite& engine = *mobj_Engine;
    const Long connection = mlng_Connection;
    // Inside the caller's transaction a savepoint takes the place of a
    // transaction of our own, so a failure undoes this call's rows only and
    // the caller's transaction stays open.
    const bool own = engine.autocommit(connection) != 0;
    auto run = [&](StringView sql) {
      String message;
      EngineTable done = engine.sqlite_getTable(connection, sql, message);
      if (!done.HasTable() || !TrimSpaces(message).empty()) {
        if (!TrimSpaces(message).empty()) {
          Erros::RaiseEngineError(message, kSource);
        }
        RaisePlatformError(PlatformError::kOutOfMemory);
      }
    };
    run(own ? u"BEGIN TRANSACTION" : u"SAVEPOINT quintera_rows");
    Long index = row_bound.lower;
    int64_t total = 0;
    try {
      const Variant* cells = array.Cells().data();
      for (int64_t r = 0; r < row_bound.Count(); ++r) {
        index = static_cast<Long>(row_bound.lower + r);
        const Variant* row = cells + r * columns;
        for (int64_t c = 0; c < columns; ++c) {
          BindValue(statement, static_cast<Long>(c + 1), row[c]);
        }
        String error;
        int64_t counted = 0;
        int64_t changes = 0;
        if (engine.statement_execute(statement, counted, changes, error) != 0) {
          Erros::RaiseEngineError(error, kSource);
        }
        total += changes;
      }
      index = static_cast<Long>(int64_t(row_bound.upper) + 1);
      run(own ? u"COMMIT TRANSACTION" : u"RELEASE quintera_rows");
    } catch (...) {
      if (llng_ErrorLine) *llng_ErrorLine = index;
      // The failure is what the caller receives; a rollback that fails on
      // top of it changes nothing of that (the transaction then ends with
      // the connection).
      try {
        if (own) {
          if (engine.autocommit(connection) == 0) run(u"ROLLBACK TRANSACTION");
        } else {
          run(u"ROLLBACK TO quintera_rows");
          run(u"RELEASE quintera_rows");
        }
      } catch (...) {
      }
      try {
        for (size_t i = 0; i < mvar_Values.size(); ++i) {
          BindValue(statement, static_cast<Long>(i + 1), mvar_Values[i]);
        }
      } catch (...) {
      }
      throw;
    }
    for (size_t i = 0; i < mvar_Values.size(); ++i) {
      BindValue(statement, static_cast<Long>(i + 1), mvar_Values[i]);
    }
    mlng_Changes = SaturateLong(total);
    mvar_LastInsertRowId = IntegerCell(engine.last_insert_rowid64(connection));
    if (llng_LinesAffected) *llng_LinesAffected = SaturateLong(total);
    return kTrue;
  });
}

}  // namespace quintera
