// A C++ program of the shared library, as an application links it: creates
// the database file `t.db` in the folder given and prints "ok", or the
// error raised as "number | source | description".
//
//   api_probe FOLDER/
#include <cstdio>
#include <string>

#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/database/database.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  quintera::database db;
  try {
    db.CreateDataBase(quintera::Utf8ToUtf16(argv[1]), u"t");
    std::printf("ok\n");
  } catch (const quintera::RaisedError& e) {
    std::printf("%d | %s | %s\n", int(e.Number),
                quintera::Utf16ToUtf8(e.Source).c_str(),
                quintera::Utf16ToUtf8(e.Description).c_str());
  }
  return 0;
}
