// Errors in the C++ layer: every failure is a quintera::Error (a
// std::runtime_error) with Number, Source and Description, so a program
// catches what it can handle and goes on.
//
//   error_handled [folder/]
#include <quintera/quintera.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void Report(const quintera::Error& e) {
  std::printf("error %d from %s: %s\n", e.Number(), e.Source().c_str(),
              e.Description().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder =
      argc > 1 ? argv[1]
               : (std::filesystem::temp_directory_path() / "").string();
  std::filesystem::remove(folder + "error_handled.db");
  auto db = quintera::Database::Create(folder, "error_handled");

  // The engine refuses a statement: its text comes with the error.
  try {
    db.Query("SELECT * FROM nowhere");
  } catch (const quintera::Error& e) {
    Report(e);
  }

  // A read that does not fit is refused, never truncated.
  const quintera::Row row =
      db.Query("SELECT 3000000000 AS big, 'text' AS word, NULL AS absent")
          .At(0);
  std::printf("big as Int64: %lld\n",
              static_cast<long long>(row["big"].Int64()));
  try {
    row["big"].Int32();
  } catch (const quintera::Error& e) {
    Report(e);
  }
  try {
    row["word"].Double();
  } catch (const quintera::Error& e) {
    Report(e);
  }
  // Test for NULL before reading a value.
  std::printf("absent is %s\n", row["absent"].IsNull() ? "NULL" : "a value");

  // A column that is not there.
  try {
    row["missing"];
  } catch (const quintera::Error& e) {
    Report(e);
  }

  // Caught as any standard exception.
  try {
    db.Execute("INSERT INTO nowhere VALUES (1)");
  } catch (const std::exception& e) {
    std::printf("std::exception: %s\n", e.what());
  }
  return 0;
}
