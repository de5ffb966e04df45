// The command class through the C++ API: values bound as parameters (never
// pasted into the SQL), many rows through one statement, and a query with
// a parameter; the same road and output as examples/vbscript/command.vbs.
//
//   command [folder/]
//
// The database command.db is made in the folder given (ending in its
// separator), else in the temporary folder. Link libquintera (CMake:
// Quintera::quintera; pkg-config: quintera).
#include <quintera/quintera.h>

#include <cstdio>
#include <filesystem>
#include <string>

using quintera::Bound;
using quintera::command;
using quintera::database;
using quintera::Long;
using quintera::RaisedError;
using quintera::resultset;
using quintera::Variant;
using quintera::VariantArray;

namespace {

std::string Utf8(std::u16string_view text) {
  return quintera::Utf16ToUtf8(text);
}

std::string Text(const Variant& value) {
  return value.IsNull() ? "" : Utf8(quintera::ToText(value));
}

void Run(const std::string& folder) {
  std::filesystem::remove(folder + "command.db");
  // Any database will do, one on the stack too: a command shares the
  // database's connection, which stays open as long as the command.
  database db;
  db.CreateDataBase(quintera::Utf8ToUtf16(folder), u"command");
  db.Execute(u"CREATE TABLE person(name TEXT, age INTEGER)");

  // Parameters by name (":name") or by position ("?2"). Any text is stored
  // as given: quotes need no doubling and cannot change the statement.
  command cmd;
  cmd.Prepare(&db, u"INSERT INTO person(name, age) VALUES (:name, ?2)");
  std::printf("%d parameters: %s %s\n", cmd.ParameterCount(),
              Utf8(cmd.ParameterName(1)).c_str(),
              Utf8(cmd.ParameterName(2)).c_str());
  cmd.Parameter(Variant::String(u"name"), Variant::String(u"O'Brien"));
  cmd.Parameter(Variant::Long(2), Variant::Long(42));
  Long n = 0;
  cmd.Execute(nullptr, &n);
  std::printf("inserted %d\n", n);
  cmd.Parameter(Variant::String(u"name"),
                Variant::String(u"'); DROP TABLE person; --"));
  cmd.Execute();
  std::printf("rowid %s\n", Text(cmd.LastInsertRowId()).c_str());

  // Many rows at once: column k of each row goes to parameter k + 1, all
  // rows in one transaction.
  VariantArray rows({Bound{0, 2}, Bound{0, 1}});
  const Variant cells[] = {Variant::String(u"Ann"), Variant::Long(31),
                           Variant::String(u"Bo"),  Variant::Long(57),
                           Variant::String(u"Cy"),  Variant::Null()};
  for (size_t i = 0; i < rows.Cells().size(); ++i) rows.Cells()[i] = cells[i];
  Long error_line = -1;
  cmd.ExecuteRows(Variant::Array(std::move(rows)), &error_line, &n);
  std::printf("rows inserted %d\n", n);

  // A query with a parameter loads a resultset as database::Execute does.
  resultset rs;
  command q;
  q.Prepare(&db, u"SELECT name, age FROM person WHERE age > ? ORDER BY rowid");
  q.Parameter(Variant::Long(1), Variant::Long(40));
  q.Execute(&rs, &n);
  std::printf("%d older than 40:\n", n);
  while (!rs.Eof()) {
    std::printf("  %s | %s\n", Text(rs.Value(Variant::String(u"name"))).c_str(),
                Text(rs.Value(Variant::String(u"age"))).c_str());
    rs.MoveNext();
  }

  // A command lives on its database's connection: after that is closed or
  // reopened, Prepare again.
  db.CloseDataBase();
  db.OpenDataBase(quintera::Utf8ToUtf16(folder + "command.db"));
  try {
    q.Execute(&rs);
  } catch (const RaisedError& e) {
    std::printf("error %d from %s\n", e.Number, Utf8(e.Source).c_str());
  }
  q.Prepare(&db, u"SELECT count(*) AS n FROM person");
  q.Execute(&rs);
  rs.MoveFirst();
  std::printf("still %s people\n",
              Text(rs.Value(Variant::String(u"n"))).c_str());
  db.CloseDataBase();
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder =
      argc > 1 ? argv[1]
               : (std::filesystem::temp_directory_path() / "").string();
  try {
    Run(folder);
  } catch (const RaisedError& e) {
    std::fprintf(stderr, "error %d from %s: %s\n", e.Number,
                 Utf8(e.Source).c_str(), Utf8(e.Description).c_str());
    return 1;
  }
  return 0;
}
