// Quickstart for the C++ API (libquintera): the same road as the script
// quickstarts, with the same output. Members keep their automation names;
// optional outputs are pointers, errors are thrown RaisedErrors.
//
//   quickstart [folder/]
//
// The database quickstart.db is made in the folder given (ending in its
// separator), else in the temporary folder. Link libquintera (CMake:
// Quintera::quintera; pkg-config: quintera).
#include <quintera/quintera.h>

#include <cstdio>
#include <filesystem>
#include <string>

using quintera::database;
using quintera::Long;
using quintera::RaisedError;
using quintera::resultset;
using quintera::Variant;

namespace {

std::string Utf8(std::u16string_view text) {
  return quintera::Utf16ToUtf8(text);
}

// A text as an SQL literal: single quotes doubled, the whole quoted.
std::u16string Sql(std::u16string_view text) {
  std::u16string out = u"'";
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out + u"'";
}

// The cell of the current row in the column `name`, as text (Null as
// "NULL").
std::string Cell(const resultset& rs, std::u16string_view name) {
  Variant value = rs.Value(Variant::String(name));
  return value.IsNull() ? "NULL" : Utf8(quintera::ToText(value));
}

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

void Run(const std::string& folder) {
  std::filesystem::remove(folder + "quickstart.db");
  database db;
  resultset rs;

  // The folder ends in its separator; ".db" is appended to the name.
  db.CreateDataBase(quintera::Utf8ToUtf16(folder), u"quickstart");
  std::printf("open: %s\n", TrueFalse(db.Handle() != 0));

  db.Execute(
      u"CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT, "
      u"price REAL)");
  // Three inserts as one transaction: all of them or none.
  db.addCommand(u"INSERT INTO fruit(name, price) VALUES (" + Sql(u"apple") +
                u", 1.5)");
  db.addCommand(u"INSERT INTO fruit(name, price) VALUES (" + Sql(u"pear") +
                u", 2.25)");
  db.addCommand(u"INSERT INTO fruit(name, price) VALUES (" +
                Sql(u"O'Brien's fig") + u", NULL)");
  db.ExecuteAll();
  std::printf("batch committed\n");

  // rows receives the number of rows.
  Long rows = 0;
  db.Execute(u"SELECT id, name, price FROM fruit ORDER BY id", &rs, &rows);
  std::printf("%d rows, %d columns\n", rows, rs.Columns());
  // The cursor stands on the header row 0 after Execute: the first Eof()
  // steps onto row 1.
  while (!rs.Eof()) {
    std::printf("%s | %s | %s\n", Cell(rs, u"id").c_str(),
                Cell(rs, u"name").c_str(), Cell(rs, u"price").c_str());
    rs.MoveNext();
  }

  // One value: move onto the first data row before reading it.
  db.Execute(u"SELECT count(*) AS n, sum(price) AS total FROM fruit", &rs);
  rs.MoveFirst();
  Variant total = rs.Value(Variant::String(u"total"));
  std::printf("count %s, total %s (%s)\n", Cell(rs, u"n").c_str(),
              Utf8(quintera::ToText(total)).c_str(),
              total.Type() == quintera::VarType::kDouble ? "Double" : "other");

  // Errors are thrown as RaisedError with Number, Source and Description.
  try {
    db.Execute(u"SELECT * FROM nowhere", &rs);
  } catch (const RaisedError& e) {
    std::printf("error %d from %s: %s\n", e.Number, Utf8(e.Source).c_str(),
                Utf8(e.Description).c_str());
  }

  // A failing batch is rolled back; error_line tells which command failed.
  // A new object: the queue of db still holds the three inserts.
  {
    database batch;
    batch.OpenDataBase(quintera::Utf8ToUtf16(folder + "quickstart.db"));
    batch.addCommand(u"INSERT INTO fruit(name) VALUES ('kiwi')");
    batch.addCommand(u"INSERT INTO fruits(name) VALUES ('lime')");
    Long error_line = -1;
    try {
      batch.ExecuteAll(&error_line);
    } catch (const RaisedError& e) {
      std::printf("batch failed at command %d: %s\n", error_line,
                  Utf8(e.Description).c_str());
    }
  }  // the object closes its connection as it ends
  db.Execute(u"SELECT count(*) AS n FROM fruit", &rs);
  rs.MoveFirst();
  std::printf("still %s rows\n", Cell(rs, u"n").c_str());

  db.CloseDataBase();
  std::printf("closed: %s\n", TrueFalse(db.Handle() == 0));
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
