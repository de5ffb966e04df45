// An outside program of the installed library: the road of a query through
// <quintera/quintera.h> alone. Prints the rows it reads and the error a bad
// statement raises; exits 1 on any other failure.
//
//   consumer FOLDER
#include <quintera/quintera.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string U8(quintera::StringView text) {
  return quintera::Utf16ToUtf8(text);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quintera;
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FOLDER\n");
    return 2;
  }
  // The library the program runs with is the one its headers describe.
  if (std::strcmp(Version(), QUINTERA_VERSION) != 0) {
    std::fprintf(stderr, "library %s, headers %s\n", Version(),
                 QUINTERA_VERSION);
    return 1;
  }
  std::printf("version %d.%d.%d, as the library says\n", QUINTERA_VERSION_MAJOR,
              QUINTERA_VERSION_MINOR, QUINTERA_VERSION_PATCH);
  try {
    database db;
    db.CreateDataBase(Utf8ToUtf16(std::string(argv[1]) + "/"), u"consumer");
    db.Execute(u"CREATE TABLE fruit(name TEXT, price REAL)");
    db.addCommand(u"INSERT INTO fruit VALUES ('apple', 0.5)");
    db.addCommand(u"INSERT INTO fruit VALUES ('p\u00eache', 0.75)");
    db.addCommand(u"INSERT INTO fruit VALUES ('fig', 2)");
    db.ExecuteAll();

    resultset rs;
    Long rows = 0;
    db.Execute(u"SELECT name AS Name, price FROM fruit ORDER BY price DESC",
               &rs, &rows);
    std::printf("%d rows of %d columns\n", rows, rs.Columns());
    while (rs.hasNext()) {
      std::printf("%s | %s\n",
                  U8(ToText(rs.Value(Variant::String(u"NAME")))).c_str(),
                  U8(ToText(rs.Value(Variant::Long(1)))).c_str());
    }
    // A failure inside the library arrives as a RaisedError.
    try {
      db.Execute(u"SELECT * FROM nowhere");
      std::printf("no error\n");
    } catch (const RaisedError& e) {
      std::printf("error %d | %s | %s\n", e.Number, U8(e.Source).c_str(),
                  U8(e.Description).c_str());
    }
    db.CloseDataBase();
    std::printf("closed, handle %d\n", db.Handle());
  } catch (const RaisedError& e) {
    std::fprintf(stderr, "error %d | %s | %s\n", e.Number, U8(e.Source).c_str(),
                 U8(e.Description).c_str());
    return 1;
  }
  return 0;
}
