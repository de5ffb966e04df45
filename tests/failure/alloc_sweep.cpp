// Allocation-failure sweep: one operation, run once for every allocation it
// makes, with that allocation failing (fail-once) or it and every later one
// failing (fail-from-then-on), each point in a process of its own.
//
//   alloc_sweep OPERATION [--new-thread | --cold]
//     sweeps both modes; prints one line per mode with the number of points
//     and their outcomes, and every point that broke a rule; exits 1 if any
//     did. --new-thread runs the operation as the first engine call of a new
//     thread; --cold as the first of the process (no leak count then: what
//     binding the engine sets up stays for the process).
//
// The rules, checked at every point: the process does not crash; the
// operation returns or raises a RaisedError (never another exception); the
// objects it used, once destroyed, leave nothing allocated; a success means
// the work is in the file, a raised error means none of it is; and with
// memory back, the same objects work again.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fail_alloc.h"
#include "quintera/automation/component.h"
#include "quintera/automation/dispatcher.h"
#include "quintera/automation/type_description.h"
#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/database/database.h"
#include "quintera/errors/erros.h"
#include "quintera/platform/library_loader.h"
#include "quintera/resultset/resultset.h"

namespace quintera {
namespace {

namespace fa = testing::failalloc;

std::string U8(StringView s) { return Utf16ToUtf8(s); }
String U16(const std::string& s) { return Utf8ToUtf16(s); }

// What one armed run of the operation did.
struct Outcome {
  bool raised = false;
  bool escaped = false;  // something other than a RaisedError left
  Long number = 0;
  std::string description;  // of the error raised (read with memory back)
  std::string Text() const {
    if (escaped) return "escaped";
    return raised ? std::to_string(number) : "ok";
  }
};

// A scalar query on a fresh connection: the first cell of the first row as
// text, or "error: ..." when it fails.
std::string Scalar(const std::filesystem::path& file, const char* sql) {
  try {
    database db;
    db.OpenDataBase(file.u16string());
    resultset rs;
    db.Execute(U16(sql), &rs);
    rs.MoveFirst();
    return U8(ToText(rs.Value(Variant::Long(0))));
  } catch (const RaisedError& e) {
    return "error: " + U8(e.Description);
  }
}

std::string Rows(const std::filesystem::path& file) {
  return Scalar(file, "SELECT count(*) FROM t WHERE name IS NOT 'after'");
}

// A file holding t(id, name, v) with `rows` rows, written without waiting
// for the disk.
void Seed(const std::filesystem::path& file, int rows) {
  database db;
  db.OpenDataBase(file.u16string());
  db.Execute(u"PRAGMA synchronous=OFF");
  db.Execute(u"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, v REAL)");
  if (rows == 0) return;
  db.Execute(U16(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < " +
      std::to_string(rows) +
      ") INSERT INTO t(name, v) SELECT 'name number ' || i || ' of the seed', "
      "i + 0.5 FROM n"));
}

std::string Dump(resultset& rs) {
  std::string out;
  rs.MoveFirst();
  rs.MoveBefore();
  for (Long r = 0; r <= rs.Count(); ++r, rs.MoveNext()) {
    for (Long c = 0; c < rs.Columns(); ++c) {
      out += (c ? "|" : "") + U8(ToText(rs.Value(Variant::Long(c))));
    }
    out += '\n';
  }
  return out;
}

// The count a one-cell resultset holds, as text.
std::string KeyedCount(resultset& rs) {
  if (rs.Count() != 1) return "rows: " + std::to_string(rs.Count());
  rs.MoveFirst();
  return U8(ToText(rs.Value(Variant::Long(0))));
}

// An instance of the component module (a database unless another class is
// given), called by member ID as a late-bound client calls it.
class LateBound {
 public:
  explicit LateBound(
      const automation::ClassDesc& of = automation::kDatabaseClass) {
    void* module = platform::LoadLibraryAt(QUINTERA_MODULE_PATH);
    if (module == nullptr) std::abort();
    auto get_class_object = reinterpret_cast<component::DllGetClassObjectFn>(
        platform::DefaultLoader().Find(module, "DllGetClassObject"));
    void* out = nullptr;
    if (get_class_object(&of.clsid, &automation::kIidClassFactory, &out) != 0) {
      std::abort();
    }
    auto* factory = static_cast<component::ClassObject*>(out);
    if (factory->CreateInstance(nullptr, &automation::kIidDispatch, &out) !=
        0) {
      std::abort();
    }
    factory->Release();
    db_ = static_cast<component::DispatchObject*>(out);
  }
  ~LateBound() { db_->Release(); }
  LateBound(const LateBound&) = delete;
  LateBound& operator=(const LateBound&) = delete;

  // The instance as an argument: the core object in a Variant.
  Variant AsVariant() const {
    void* object = nullptr;
    if (db_->QueryInterface(&component::kIidObject, &object) != 0) std::abort();
    Variant v = Variant::Object(Ref<Object>(static_cast<Object*>(object)));
    static_cast<Object*>(object)->Release();
    return v;
  }

  // Calls method `id` with `arguments` (by value); the outcome as the
  // sweep counts it: 7 stands for the out-of-memory status as well.
  // Allocates nothing itself, so that every allocation counted is the
  // module's.
  void Call(automation::MemberId id,
            std::initializer_list<const Variant*> arguments, Outcome& o) {
    automation::Argument args[4];
    uint32_t count = 0;
    for (const Variant* v : arguments) {
      args[count++] = automation::Argument::ByValue(*v);
    }
    component::DispatchParams params;
    params.positional = args;
    params.positional_count = count;
    const component::HResult hr = db_->Invoke(
        id, automation::kInvokeMethod, &params, nullptr, &error_, nullptr);
    if (hr == component::kOk) return;
    o.raised = true;
    o.number = hr == component::kException     ? error_.Number
               : hr == component::kOutOfMemory ? 7
                                               : hr;
    description_ = hr == component::kException ? &error_.Description : nullptr;
  }

  // The description of the last call's error, read with memory back.
  std::string Description() const {
    return description_ ? U8(*description_) : std::string();
  }

  // Raises nothing when the call succeeds; else a RaisedError.
  void Must(automation::MemberId id,
            std::initializer_list<const Variant*> arguments) {
    Outcome o;
    Call(id, arguments, o);
    if (o.raised) throw RaisedError(o.number, u"", error_.Description);
  }

 private:
  component::DispatchObject* db_ = nullptr;
  RaisedError error_;
  const String* description_ = nullptr;
};

// One operation under test. Prepare and the checks run with memory to
// spare; Run is the armed part. Each returns "" or the rule it saw broken.
struct Context {
  std::filesystem::path file;
  String path;  // the file's name as the system's text
  std::unique_ptr<database> db;
  std::unique_ptr<resultset> rs;
  Variant value;
  Long lines = 7777;
  Long error_line = 7777;
  Long index = -1;
  String read;
  std::unique_ptr<command> cmd;
  std::unique_ptr<LateBound> late;
  std::unique_ptr<LateBound> late_cmd;  // a command instance of the module
  Outcome late_outcome;                 // what the late-bound call answered
  std::vector<Variant> arguments;       // made before arming
  String text;                          // made before arming
  std::string expected;
  fa::Mode mode = fa::Mode::kOnce;  // how the armed run's allocations fail
};

struct Operation {
  const char* name;
  // The errors a failure may raise, as "n|n|...".
  const char* raises;
  int seed_rows;
  std::function<void(Context&)> prepare;
  std::function<void(Context&)> run;
  // With memory back, before the objects are destroyed.
  std::function<std::string(Context&, const Outcome&)> check_objects;
  // After the objects are destroyed: what the file holds.
  std::function<std::string(Context&, const Outcome&)> check_file;
};

void OpenPrepared(Context& c) {
  c.db = std::make_unique<database>();
  c.db->OpenDataBase(c.file.u16string());
  c.db->Execute(u"PRAGMA synchronous=OFF");
}

// The object still runs a statement, and the statement stays done (a
// transaction left open by the failure would lose it at close).
std::string StillWorks(Context& c) {
  try {
    c.db->Execute(u"INSERT INTO t(name) VALUES('after')");
  } catch (const RaisedError& e) {
    return "the object fails afterwards: " + U8(e.Description);
  }
  return "";
}

std::string AfterRows(Context& c) {
  return Scalar(c.file, "SELECT count(*) FROM t WHERE name = 'after'");
}

std::string ExpectRows(Context& c, const Outcome& o, int on_success) {
  const std::string rows = Rows(c.file);
  const std::string want = std::to_string(o.raised ? 0 : on_success);
  if (rows != want) {
    return std::string(o.raised ? "raised, yet the file holds "
                                : "succeeded, yet the file holds ") +
           rows + " rows (want " + want + ")";
  }
  if (AfterRows(c) != "1") return "the statement after the failure was lost";
  return "";
}

namespace database_ids = automation::database_ids;

void PrepareLateBound(Context& c) {
  c.late = std::make_unique<LateBound>();
  c.arguments.reserve(32);
  c.arguments.push_back(Variant::String(c.file.u16string()));
  c.late->Must(database_ids::kOpenDataBase, {&c.arguments.back()});
  c.arguments.push_back(Variant::String(u"PRAGMA synchronous=OFF"));
  c.late->Must(database_ids::kExecute, {&c.arguments.back()});
  c.arguments.push_back(Variant::String(
      u"SELECT * FROM a_table_whose_name_makes_the_message_longer_than_any_"
      u"message_a_later_failure_brings"));
  Outcome ignored;
  c.late->Call(database_ids::kExecute, {&c.arguments.back()}, ignored);
}

std::string LateStillWorks(Context& c) {
  const Variant after = Variant::String(u"INSERT INTO t(name) VALUES('after')");
  Outcome o;
  c.late->Call(database_ids::kExecute, {&after}, o);
  return o.raised ? "the object fails afterwards: " + std::to_string(o.number)
                  : "";
}

// A command on the database of OpenPrepared.
void PrepareCommand(Context& c, StringView sql) {
  OpenPrepared(c);
  c.cmd = std::make_unique<command>();
  c.cmd->Prepare(c.db.get(), sql);
}

// A new command on the object's connection writes, and its row stays
// through the database's next statement (a rollback owed and run only then
// would take it).
std::string CommandStillWorks(Context& c) {
  try {
    command after;
    after.Prepare(c.db.get(), u"INSERT INTO t(name) VALUES('after')");
    after.Execute();
    c.db->Execute(u"SELECT 1");
  } catch (const RaisedError& e) {
    return "a command fails afterwards: " + U8(e.Description);
  }
  return "";
}

// The rows of the ExecuteRows sweeps: more than one chunk, each text longer
// than a text's short room, so converting a row allocates.
constexpr int kSweepRows = 300;
constexpr const char* kCallerRolledBack =
    "The caller's transaction was rolled back.";

Variant SweepRows() {
  VariantArray array({Bound{0, kSweepRows - 1}, Bound{0, 1}});
  for (int r = 0; r < kSweepRows; ++r) {
    array.Cells()[size_t(2 * r)] = Variant::String(
        U16("row " + std::to_string(r) +
            " of the sweep, with a text longer than the short room"));
    array.Cells()[size_t(2 * r + 1)] = Variant::Double(r + 0.5);
  }
  return Variant::Array(std::move(array));
}

void PrepareRows(Context& c) {
  PrepareCommand(c, u"INSERT INTO t(name, v) VALUES (?, ?)");
  c.value = SweepRows();
}

// ExecuteRows' outputs: the total on success only, ErrorLine a row (or the
// COMMIT's place) on failure only.
std::string RowsOutputs(Context& c, const Outcome& o) {
  if (!o.raised) {
    if (c.lines != kSweepRows)
      return "LinesAffected " + std::to_string(c.lines);
    if (c.error_line != 7777) return "ErrorLine written";
    return "";
  }
  if (c.lines != 7777) return "LinesAffected written";
  if (c.error_line != 7777 && (c.error_line < 0 || c.error_line > kSweepRows)) {
    return "ErrorLine " + std::to_string(c.error_line);
  }
  return "";
}

// The Parameter sweep's row, in p and in p2.
constexpr const char* kParameterRow =
    "SELECT length(a) || '|' || quote(b) || '|' || quote(c) || '|' || "
    "hex(d) || '|' || hex(e) FROM p";
constexpr const char* kParameterRow2 =
    "SELECT length(a) || '|' || quote(b) || '|' || quote(c) || '|' || "
    "hex(d) || '|' || hex(e) FROM p2";

// A query into a resultset: on success the resultset holds every row.
Operation Query(const char* name, int rows) {
  return {name,
          "|7|-9995|",
          rows,
          [](Context& c) {
            OpenPrepared(c);
            resultset rs;
            c.db->Execute(u"SELECT * FROM t", &rs);
            c.expected = Dump(rs);
            c.rs = std::make_unique<resultset>();
          },
          [](Context& c) {
            c.db->Execute(u"SELECT * FROM t", c.rs.get(), &c.lines);
          },
          [](Context& c, const Outcome& o) -> std::string {
            if (o.raised) {
              return c.lines == 7777 ? StillWorks(c) : "LinesAffected written";
            }
            if (c.lines != c.rs->Count()) return "LinesAffected not the rows";
            if (Dump(*c.rs) != c.expected)
              return "the resultset holds other rows";
            return StillWorks(c);
          },
          [](Context& c, const Outcome&) -> std::string {
            return AfterRows(c) == "1"
                       ? ""
                       : "the statement after the query was lost";
          }};
}

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      // 53: binding the engine library failed (a cold run's dlopen).
      {"OpenDataBase", "|7|-9998|53|", 0,
       [](Context& c) {
         c.db = std::make_unique<database>();
         c.file.replace_filename(c.file.stem().string() + "-new.db");
         c.path = c.file.u16string();
       },
       [](Context& c) { c.db->OpenDataBase(c.path); },
       [](Context& c, const Outcome& o) -> std::string {
         if (!o.raised && c.db->Handle() == 0) return "True with handle 0";
         try {
           if (o.raised) {
             c.db->CloseDataBase();
             c.db->OpenDataBase(c.path);
           }
           c.db->Execute(u"CREATE TABLE IF NOT EXISTS t(id, name)");
         } catch (const RaisedError& e) {
           return "the object fails afterwards: " + U8(e.Description);
         }
         return "";
       },
       [](Context& c, const Outcome&) -> std::string {
         const std::string check = Scalar(c.file, "PRAGMA integrity_check");
         return check == "ok" ? "" : "integrity_check: " + check;
       }},
      {"Execute.write", "|7|-9995|", 0, OpenPrepared,
       [](Context& c) {
         c.db->Execute(u"INSERT INTO t(name, v) VALUES('written', 1)", nullptr,
                       &c.lines);
       },
       [](Context& c, const Outcome& o) -> std::string {
         if (!o.raised && c.lines != 1) return "LinesAffected not 1";
         if (o.raised && c.lines != 7777) return "LinesAffected written";
         return StillWorks(c);
       },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 1); }},
      // A statement text and a value too large for SQLite's small-block
      // pool, so the engine itself allocates while it parses and writes.
      {"Execute.write.large", "|7|-9995|", 0,
       [](Context& c) {
         OpenPrepared(c);
         c.path = u"INSERT INTO t(name, v) VALUES('written', '" +
                  String(40000, u'x') + u"')";
       },
       [](Context& c) { c.db->Execute(c.path, nullptr, &c.lines); },
       [](Context& c, const Outcome& o) -> std::string {
         if (!o.raised && c.lines != 1) return "LinesAffected not 1";
         if (o.raised && c.lines != 7777) return "LinesAffected written";
         return StillWorks(c);
       },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 1); }},
      Query("Execute.query", 5),
      // An encrypted file (encrypted before arming): the key, then the first
      // query, which derives the key and reads the file through the cipher.
      {"Execute.key", "|7|-9995|", 5,
       [](Context& c) {
         {
           database plain;
           plain.OpenDataBase(c.file.u16string());
           plain.Execute(u"PRAGMA rekey = 'sweep key'");
         }
         c.db = std::make_unique<database>();
         c.db->OpenDataBase(c.file.u16string());
         c.rs = std::make_unique<resultset>();
       },
       [](Context& c) {
         c.db->Execute(u"PRAGMA key = 'sweep key'");
         c.db->Execute(u"SELECT count(*) FROM t", c.rs.get());
       },
       [](Context& c, const Outcome& o) -> std::string {
         if (!o.raised && KeyedCount(*c.rs) != "5")
           return "the query read other rows";
         // With memory back the same object opens the file with its key.
         try {
           c.db->CloseDataBase();
           c.db->OpenDataBase(c.file.u16string());
           c.db->Execute(u"PRAGMA key = 'sweep key'");
           resultset rs;
           c.db->Execute(u"SELECT count(*) FROM t", &rs);
           if (KeyedCount(rs) != "5")
             return "the object reads other rows afterwards";
         } catch (const RaisedError& e) {
           return "the object fails afterwards: " + U8(e.Description);
         }
         return "";
       },
       [](Context& c, const Outcome&) -> std::string {
         // Still encrypted, still whole.
         const std::string plain = Scalar(c.file, "SELECT count(*) FROM t");
         if (plain != "error: file is not a database") {
           return "read without the key: " + plain;
         }
         return Scalar(c.file,
                       "PRAGMA key = 'sweep key'; PRAGMA integrity_check") ==
                        "ok"
                    ? ""
                    : "integrity_check with the key failed";
       }},
      // Enough rows that the table grows many times while they are read.
      Query("Execute.query.large", 150),
      // Through the component module, by member ID. The module keeps its
      // own pending record; an error raised first gives it room for the
      // texts of later ones, so they are not counted as leaked.
      {"late.Execute.write", "|7|-9995|", 0,
       [](Context& c) {
         PrepareLateBound(c);
         c.arguments.push_back(
             Variant::String(u"INSERT INTO t(name, v) VALUES('written', 1)"));
       },
       [](Context& c) {
         c.late->Call(database_ids::kExecute, {&c.arguments.back()},
                      c.late_outcome);
       },
       [](Context& c, const Outcome&) { return LateStillWorks(c); },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 1); }},
      {"late.ExecuteAll", "|7|-9995|", 0,
       [](Context& c) {
         PrepareLateBound(c);
         for (int i = 0; i < 20; ++i) {
           c.arguments.push_back(Variant::String(
               U16("INSERT INTO t(name, v) VALUES('batch row " +
                   std::to_string(i) + "', " + std::to_string(i) + ")")));
           c.late->Must(database_ids::kAddCommand, {&c.arguments.back()});
         }
       },
       [](Context& c) {
         c.late->Call(database_ids::kExecuteAll, {}, c.late_outcome);
       },
       [](Context& c, const Outcome&) { return LateStillWorks(c); },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 20); }},
      {"ExecuteAll", "|7|-9995|", 0,
       [](Context& c) {
         OpenPrepared(c);
         for (int i = 0; i < 20; ++i) {
           c.db->addCommand(U16("INSERT INTO t(name, v) VALUES('batch row " +
                                std::to_string(i) + "', " + std::to_string(i) +
                                ")"));
         }
       },
       [](Context& c) { c.db->ExecuteAll(&c.error_line, &c.lines); },
       [](Context& c, const Outcome& o) -> std::string {
         if (c.lines != 7777) return "LinesAffected written";
         if (o.raised && (c.error_line < 0 || c.error_line > 20)) {
           return "ErrorLine " + std::to_string(c.error_line);
         }
         if (!o.raised && c.error_line != 7777) return "ErrorLine written";
         return StillWorks(c);
       },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 20); }},
      {"ArrayValues", "|7|", 0,
       [](Context& c) {
         VariantTable table = VariantTable::Table(4, 3);
         table.At2(0, 0) = Variant::String(u"id");
         table.At2(0, 1) = Variant::String(u"a rather long column name");
         table.At2(0, 2) = Variant::String(u"value");
         for (Long r = 1; r < 4; ++r) {
           table.At2(r, 0) = Variant::Long(r);
           table.At2(r, 1) = Variant::String(
               u"a text long enough to need memory of its own " +
               U16(std::to_string(r)));
           table.At2(r, 2) = Variant::Double(r + 0.25);
         }
         c.value = Variant::Array(std::move(table));
         c.rs = std::make_unique<resultset>();
         c.rs->ArrayValues(c.value);
         c.expected = Dump(*c.rs);
         c.rs = std::make_unique<resultset>();
       },
       [](Context& c) { c.rs->ArrayValues(c.value); },
       [](Context& c, const Outcome& o) -> std::string {
         if (o.raised && o.number != 7) return "raised other than 7";
         try {
           if (!o.raised && Dump(*c.rs) != c.expected) {
             return "the resultset holds another table";
           }
           c.rs->ArrayValues(c.value);
           if (Dump(*c.rs) != c.expected) return "reload differs";
         } catch (const RaisedError& e) {
           return "the resultset fails afterwards: " + U8(e.Description);
         }
         return "";
       },
       [](Context&, const Outcome&) { return std::string(); }},
      {"DataBasePath", "|7|", 0,
       [](Context& c) {
         c.db = std::make_unique<database>();
         c.path = u"/a/folder/with/a/name/long/enough/for/the/heap/file.db";
       },
       [](Context& c) {
         c.db->DataBasePath(c.path);
         c.read = c.db->DataBasePath();  // moved in: no allocation here
       },
       [](Context& c, const Outcome& o) -> std::string {
         if (!o.raised && c.read != c.path) return "wrong path";
         const String now = c.db->DataBasePath();
         if (now != c.path && !now.empty()) return "a path half written";
         return "";
       },
       [](Context&, const Outcome&) { return std::string(); }},
      {"addCommand", "|7|", 0,
       [](Context& c) {
         c.db = std::make_unique<database>();
         c.db->addCommand(u"the first command");
         // Longer than a block holds: queued texts share blocks.
         c.text = u"INSERT INTO t(name) VALUES('" + String(40000, u'x') + u"')";
       },
       [](Context& c) { c.index = c.db->addCommand(c.text); },
       [](Context& c, const Outcome& o) -> std::string {
         if (o.raised && o.number != 7) return "raised other than 7";
         if (!o.raised && c.index != 1)
           return "index " + std::to_string(c.index);
         const Long next = c.db->addCommand(u"next");
         if (next != (o.raised ? 1 : 2)) {
           return "the next index is " + std::to_string(next);
         }
         return "";
       },
       [](Context&, const Outcome&) { return std::string(); }},
      // The first command of a queue also takes the first block of units: a
      // failure at either allocation must leave the queue empty, so the
      // command queued next is the one the batch runs.
      {"addCommand.first", "|7|", 0, OpenPrepared,
       [](Context& c) {
         c.index = c.db->addCommand(u"INSERT INTO t(name) VALUES('first')");
       },
       [](Context& c, const Outcome& o) -> std::string {
         if (o.raised && o.number != 7) return "raised other than 7";
         if (!o.raised && c.index != 0)
           return "index " + std::to_string(c.index);
         const Long next =
             c.db->addCommand(u"INSERT INTO t(name) VALUES('after')");
         if (next != (o.raised ? 0 : 1)) {
           return "the next index is " + std::to_string(next);
         }
         try {
           c.db->ExecuteAll();
         } catch (const RaisedError& e) {
           return "the batch fails afterwards: " + U8(e.Description);
         }
         return "";
       },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 1); }},
      // The command class. Its operations' objects: the database of
      // OpenPrepared and a command prepared on it.
      {"command.Prepare", "|7|-9995|", 0,
       [](Context& c) {
         OpenPrepared(c);
         c.cmd = std::make_unique<command>();
         c.text =
             u"INSERT INTO t(name, v) VALUES (:a_parameter_name_of_some_"
             u"length, :another_parameter_name_of_some_length)";
       },
       [](Context& c) { c.cmd->Prepare(c.db.get(), c.text); },
       [](Context& c, const Outcome& o) -> std::string {
         try {
           if (o.raised) {
             // Not prepared: it says so, then prepares with memory back.
             Outcome again;
             try {
               c.cmd->Execute();
             } catch (const RaisedError& e) {
               again.number = e.Number;
             }
             if (again.number != -9994) return "prepared after a failure";
             c.cmd->Prepare(c.db.get(), c.text);
           }
           if (c.cmd->ParameterCount() != 2) return "ParameterCount not 2";
           c.cmd->Parameter(Variant::Long(1), Variant::String(u"written"));
           c.cmd->Execute();
         } catch (const RaisedError& e) {
           return "the command fails afterwards: " + U8(e.Description);
         }
         return CommandStillWorks(c);
       },
       [](Context& c, const Outcome&) {
         // The row written with memory back, failure or not.
         return ExpectRows(c, Outcome(), 1);
       }},
      // Every kind a write keeps as a copy or converts when the statement
      // runs: a long text, a Currency and a Date (texts), a Byte array and
      // a BLOB; then the run.
      {"command.Parameter", "|7|-9995|", 0,
       [](Context& c) {
         OpenPrepared(c);
         c.db->Execute(u"CREATE TABLE p(a, b, c, d, e)");
         c.db->Execute(u"CREATE TABLE p2(a, b, c, d, e)");
         VariantArray bytes({Bound{0, 2}}, VarType::kByte);
         for (uint8_t i = 0; i < 3; ++i) bytes.Cells()[i] = Variant::Byte(i);
         const uint8_t blob[] = {9, 8, 7, 6};
         c.arguments = {Variant::String(String(300, u'x')),
                        Variant::Currency(12345678), Variant::Date(45000.75),
                        Variant::Array(std::move(bytes)), Variant::Bytes(blob)};
         // What the row must hold: the same values through a command of
         // their own, with memory to spare.
         command same;
         same.Prepare(c.db.get(), u"INSERT INTO p2 VALUES (?, ?, ?, ?, ?)");
         for (size_t i = 0; i < c.arguments.size(); ++i) {
           same.Parameter(Variant::Long(Long(i + 1)), c.arguments[i]);
         }
         same.Execute();
         c.expected = Scalar(c.file, kParameterRow2);
         c.cmd = std::make_unique<command>();
         c.cmd->Prepare(c.db.get(), u"INSERT INTO p VALUES (?, ?, ?, ?, ?)");
       },
       [](Context& c) {
         for (size_t i = 0; i < c.arguments.size(); ++i) {
           c.cmd->Parameter(Variant::Long(Long(i + 1)), c.arguments[i]);
         }
         c.cmd->Execute(nullptr, &c.lines);
       },
       [](Context& c, const Outcome& o) -> std::string {
         const std::string rows = Scalar(c.file, "SELECT count(*) FROM p");
         if (rows != (o.raised ? "0" : "1")) {
           return (o.raised ? "raised, yet p holds "
                            : "succeeded, yet p holds ") +
                  rows + " rows";
         }
         if (!o.raised && c.lines != 1) return "LinesAffected not 1";
         if (o.raised) {
           try {
             for (size_t i = 0; i < c.arguments.size(); ++i) {
               c.cmd->Parameter(Variant::Long(Long(i + 1)), c.arguments[i]);
             }
             c.cmd->Execute();
           } catch (const RaisedError& e) {
             return "the command fails afterwards: " + U8(e.Description);
           }
         }
         return "";
       },
       [](Context& c, const Outcome&) -> std::string {
         const std::string row = Scalar(c.file, kParameterRow);
         return row == c.expected ? "" : "the row holds " + row;
       }},
      {"command.Execute.write", "|7|-9995|", 0,
       [](Context& c) {
         PrepareCommand(c, u"INSERT INTO t(name, v) VALUES (?, ?)");
         c.cmd->Parameter(
             Variant::Long(1),
             Variant::String(u"written by a command, a text long enough to "
                             u"need a block of its own"));
         c.cmd->Parameter(Variant::Long(2), Variant::Double(1.5));
       },
       [](Context& c) { c.cmd->Execute(nullptr, &c.lines); },
       [](Context& c, const Outcome& o) -> std::string {
         if (!o.raised && c.lines != 1) return "LinesAffected not 1";
         if (o.raised && c.lines != 7777) return "LinesAffected written";
         return CommandStillWorks(c);
       },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 1); }},
      {"command.Execute.query", "|7|-9995|", 150,
       [](Context& c) {
         PrepareCommand(c, u"SELECT * FROM t WHERE id > ?");
         c.cmd->Parameter(Variant::Long(1), Variant::Long(0));
         resultset rs;
         c.cmd->Execute(&rs);
         c.expected = Dump(rs);
         c.rs = std::make_unique<resultset>();
       },
       [](Context& c) { c.cmd->Execute(c.rs.get(), &c.lines); },
       [](Context& c, const Outcome& o) -> std::string {
         if (o.raised) {
           return c.lines == 7777 ? CommandStillWorks(c)
                                  : "LinesAffected written";
         }
         if (c.lines != c.rs->Count()) return "LinesAffected not the rows";
         if (Dump(*c.rs) != c.expected) return "the resultset holds other rows";
         return CommandStillWorks(c);
       },
       [](Context& c, const Outcome&) -> std::string {
         return AfterRows(c) == "1" ? ""
                                    : "the statement after the query was lost";
       }},
      {"command.ExecuteRows", "|7|-9995|", 0, PrepareRows,
       [](Context& c) { c.cmd->ExecuteRows(c.value, &c.error_line, &c.lines); },
       [](Context& c, const Outcome& o) -> std::string {
         const std::string outputs = RowsOutputs(c, o);
         return outputs.empty() ? CommandStillWorks(c) : outputs;
       },
       [](Context& c, const Outcome& o) {
         return ExpectRows(c, o, kSweepRows);
       }},
      // Inside the caller's transaction: a failure leaves the caller's row
      // and transaction (its COMMIT writes the row), unless the error says
      // the engine rolled that transaction back.
      {"command.ExecuteRows.in_transaction", "|7|-9995|", 0,
       [](Context& c) {
         PrepareRows(c);
         c.db->Execute(u"BEGIN");
         c.db->Execute(u"INSERT INTO t(name) VALUES('the caller''s row')");
       },
       [](Context& c) { c.cmd->ExecuteRows(c.value, &c.error_line, &c.lines); },
       [](Context& c, const Outcome& o) -> std::string {
         const std::string outputs = RowsOutputs(c, o);
         if (!outputs.empty()) return outputs;
         bool announced =
             o.description.find(kCallerRolledBack) != std::string::npos;
         try {
           c.db->Execute(u"COMMIT");
           if (announced) return "announced a rollback, yet COMMIT ran";
         } catch (const RaisedError& e) {
           // With memory short for good, out of memory is all an error
           // can say.
           if (!announced &&
               !(o.number == 7 && c.mode == fa::Mode::kFromThenOn)) {
             return "the caller's COMMIT fails: " + U8(e.Description);
           }
           announced = true;
         }
         c.index = o.raised ? (announced ? 0 : 1) : kSweepRows + 1;
         return CommandStillWorks(c);
       },
       [](Context& c, const Outcome&) -> std::string {
         const std::string rows = Rows(c.file);
         if (rows != std::to_string(c.index)) {
           return "the file holds " + rows + " rows (want " +
                  std::to_string(c.index) + ")";
         }
         return AfterRows(c) == "1" ? "" : "the statement after it was lost";
       }},
      {"late.command.ExecuteRows", "|7|-9995|", 0,
       [](Context& c) {
         PrepareLateBound(c);
         c.late_cmd = std::make_unique<LateBound>(automation::kCommandClass);
         c.arguments.push_back(c.late->AsVariant());
         c.arguments.push_back(
             Variant::String(u"INSERT INTO t(name, v) VALUES (?, ?)"));
         c.late_cmd->Must(
             automation::command_ids::kPrepare,
             {&c.arguments[c.arguments.size() - 2], &c.arguments.back()});
         c.value = SweepRows();
       },
       [](Context& c) {
         c.late_cmd->Call(automation::command_ids::kExecuteRows, {&c.value},
                          c.late_outcome);
       },
       [](Context& c, const Outcome&) { return LateStillWorks(c); },
       [](Context& c, const Outcome& o) {
         return ExpectRows(c, o, kSweepRows);
       }},
      // A failed batch, then a command writes: its row stays (the batch's
      // rollback, if owed, runs before it, not after it).
      {"ExecuteAll.then.command", "|7|-9995|", 0,
       [](Context& c) {
         // Prepared before the batch, so its Execute is the connection's
         // next call.
         PrepareCommand(c, u"INSERT INTO t(name) VALUES('after')");
         for (int i = 0; i < 20; ++i) {
           c.db->addCommand(U16("INSERT INTO t(name, v) VALUES('batch row " +
                                std::to_string(i) + "', " + std::to_string(i) +
                                ")"));
         }
       },
       [](Context& c) { c.db->ExecuteAll(&c.error_line, &c.lines); },
       [](Context& c, const Outcome&) -> std::string {
         try {
           c.cmd->Execute();
           c.db->Execute(u"SELECT 1");
         } catch (const RaisedError& e) {
           return "the command fails afterwards: " + U8(e.Description);
         }
         return "";
       },
       [](Context& c, const Outcome& o) { return ExpectRows(c, o, 20); }},
      // Failed rows, then the database writes: its row stays.
      {"ExecuteRows.then.database", "|7|-9995|", 0, PrepareRows,
       [](Context& c) { c.cmd->ExecuteRows(c.value, &c.error_line, &c.lines); },
       [](Context& c, const Outcome& o) -> std::string {
         const std::string outputs = RowsOutputs(c, o);
         return outputs.empty() ? StillWorks(c) : outputs;
       },
       [](Context& c, const Outcome& o) {
         return ExpectRows(c, o, kSweepRows);
       }},
  };
  return operations;
}

const Operation* Find(const std::string& name) {
  for (const Operation& op : Operations()) {
    if (name == op.name) return &op;
  }
  return nullptr;
}

// One point, in the calling (child) process: "calls failed outcome verdict".
std::string RunPoint(const Operation& op, fa::Mode mode, long nth,
                     const std::filesystem::path& folder, bool new_thread,
                     bool cold) {
  // A full run first, on a file of its own, so that what the process sets
  // up once (the engine binding, SQLite's own start) is not counted. A cold
  // run skips it: the operation is the process's first use of the engine,
  // and what the process keeps from binding it is not counted as leaked.
  if (!cold) {
    Context warm;
    warm.file = folder / "warm.db";
    Seed(warm.file, op.seed_rows);
    op.prepare(warm);
    op.run(warm);
    if (warm.db && warm.db->Handle() != 0) {
      // Two statements beside the operation's, as the checks prepare
      // them: the engine's statement slots, kept for the process, are made
      // here and not counted as leaked.
      command first;
      command second;
      first.Prepare(warm.db.get(), u"SELECT 1");
      second.Prepare(warm.db.get(), u"SELECT 2");
    }
  }
  Context c;
  c.mode = mode;
  c.file = folder / "point.db";
  if (cold) {
    // The seed file is written by a process of its own.
    const pid_t pid = fork();
    if (pid == 0) {
      Seed(c.file, op.seed_rows);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  } else {
    Seed(c.file, op.seed_rows);
  }
  op.prepare(c);

  Outcome o;
  auto armed = [&] {
    fa::Start(mode, nth);
    try {
      op.run(c);
      if (c.late_outcome.raised) o = c.late_outcome;
    } catch (const RaisedError& e) {
      fa::StopFailing();
      o.raised = true;
      o.number = e.Number;
      o.description = U8(e.Description);
    } catch (...) {
      fa::StopFailing();
      o.escaped = true;
    }
    fa::StopFailing();
    if (c.late_outcome.raised && c.late_cmd) {
      o.description = c.late_cmd->Description();
    }
  };
  if (new_thread) {
    // The operation is the thread's first call into the engine.
    std::thread(armed).join();
  } else {
    armed();
  }
  const long calls = fa::Calls();
  const bool failed = fa::Failed();
  std::string verdict;
  if (o.escaped) {
    verdict = "an exception other than RaisedError";
  } else if (o.raised &&
             std::string(op.raises).find("|" + std::to_string(o.number) +
                                         "|") == std::string::npos) {
    verdict = "raised " + std::to_string(o.number);
  } else {
    verdict = op.check_objects(c, o);
  }
  std::string().swap(o.description);
  c.cmd.reset();
  c.db.reset();
  c.rs.reset();
  c.late_cmd.reset();
  c.late.reset();
  c.arguments.clear();
  c.arguments.shrink_to_fit();
  c.value = Variant();
  String().swap(c.read);

  const RaisedError& pending = Erros::PendingError();
  const void* kept[] = {pending.Source.data(), pending.Description.data(),
                        pending.HelpFile.data()};
  const size_t live = cold ? 0 : fa::Live(kept, 3);
  if (verdict.empty() && live != 0) {
    verdict = std::to_string(live) + " blocks leaked (one of " +
              std::to_string(fa::LastLeakSize()) + " bytes)";
  }
  if (verdict.empty()) verdict = op.check_file(c, o);
  return std::to_string(calls) + " " + (failed ? "1" : "0") + " " + o.Text() +
         " " + (verdict.empty() ? "fine" : verdict);
}

struct PointResult {
  long calls = 0;
  bool failed = false;
  std::string outcome;
  std::string verdict;  // "fine", or what went wrong
};

// How a sweep runs its points.
struct Variation {
  bool new_thread = false;  // the operation is its thread's first engine call
  bool cold = false;        // ... or its process's
};

PointResult RunInChild(const Operation& op, fa::Mode mode, long nth,
                       const std::filesystem::path& root, Variation v) {
  const std::filesystem::path folder =
      root / ("p" + std::to_string(getpid()) + "-" + std::to_string(nth));
  std::filesystem::create_directories(folder);
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(30);
    const std::string line =
        RunPoint(op, mode, nth, folder, v.new_thread, v.cold);
    if (write(fds[1], line.data(), line.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  PointResult r;
  if (WIFSIGNALED(status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      text.empty()) {
    r.outcome = "crash";
    r.verdict =
        WIFSIGNALED(status)
            ? "crashed with signal " + std::to_string(WTERMSIG(status))
            : "ended with status " + std::to_string(WEXITSTATUS(status));
    return r;
  }
  char outcome[32] = {};
  int failed = 0;
  int consumed = 0;
  std::sscanf(text.c_str(), "%ld %d %31s %n", &r.calls, &failed, outcome,
              &consumed);
  r.failed = failed != 0;
  r.outcome = outcome;
  r.verdict = text.substr(static_cast<size_t>(consumed));
  return r;
}

// Sweeps one mode; returns the number of points that broke a rule.
int Sweep(const Operation& op, fa::Mode mode, const std::filesystem::path& root,
          Variation v) {
  std::map<std::string, int> outcomes;
  int broken = 0;
  long points = 0;
  for (long nth = 1; nth < 100000; ++nth) {
    const PointResult r = RunInChild(op, mode, nth, root, v);
    if (!r.failed && r.outcome != "crash") {
      // The operation ended before its nth allocation: every point is done.
      if (r.outcome != "ok" || r.verdict != "fine") {
        std::printf("  unfailed run: %s, %s\n", r.outcome.c_str(),
                    r.verdict.c_str());
        ++broken;
      }
      break;
    }
    ++points;
    ++outcomes[r.outcome];
    if (r.verdict != "fine") {
      ++broken;
      std::printf("  point %ld: %s, %s\n", nth, r.outcome.c_str(),
                  r.verdict.c_str());
    }
  }
  std::string summary;
  for (const auto& [outcome, count] : outcomes) {
    summary += " " + outcome + ":" + std::to_string(count);
  }
  std::printf("%s%s %s: %ld points,%s; %d broke a rule\n", op.name,
              v.new_thread ? " (first engine call of its thread)"
              : v.cold     ? " (first engine call of the process)"
                           : "",
              mode == fa::Mode::kOnce ? "fail-once" : "fail-from-then-on",
              points, summary.c_str(), broken);
  std::fflush(stdout);
  return broken;
}

}  // namespace
}  // namespace quintera

int main(int argc, char** argv) {
  using namespace quintera;
  if (argc < 2) {
    std::fprintf(stderr, "usage: alloc_sweep OPERATION [--new-thread]\n");
    return 2;
  }
  const Operation* op = Find(argv[1]);
  if (op == nullptr) {
    std::fprintf(stderr, "unknown operation %s\n", argv[1]);
    return 2;
  }
  Variation v;
  for (int i = 2; i < argc; ++i) {
    v.new_thread |= std::string(argv[i]) == "--new-thread";
    v.cold |= std::string(argv[i]) == "--cold";
  }
  const char* base = std::getenv("QUINTERA_TEST_TMP");
  const std::filesystem::path root =
      std::filesystem::path(base ? base : "/tmp") /
      ("alloc-sweep-" + std::to_string(getpid()));
  std::fflush(stdout);
  int broken = 0;
  broken += Sweep(*op, testing::failalloc::Mode::kOnce, root, v);
  broken += Sweep(*op, testing::failalloc::Mode::kFromThenOn, root, v);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return broken == 0 ? 0 : 1;
}
