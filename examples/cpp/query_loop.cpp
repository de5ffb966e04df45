// The C++ layer's query loop: a table, rows read in a range-for by column
// name with checked typed reads, and a prepared query with a parameter
// stepped row by row.
//
//   query_loop [folder/]
//
// Makes query_loop.db in the folder given (ending in its separator), else
// in the temporary folder. Link libquintera (CMake: Quintera::quintera;
// pkg-config: quintera).
#include <quintera/quintera.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  const std::string folder =
      argc > 1 ? argv[1]
               : (std::filesystem::temp_directory_path() / "").string();
  try {
    std::filesystem::remove(folder + "query_loop.db");
    auto db = quintera::Database::Create(folder, "query_loop");

    db.Execute(
        "CREATE TABLE city(id INTEGER PRIMARY KEY, name TEXT, people INTEGER, "
        "area REAL)");
    db.Execute(
        "INSERT INTO city(name, people, area) VALUES "
        "('Zürich', 443037, 87.88), ('Αθήνα', 643452, 38.96), "
        "('Москва', 13010112, 2561.5), ('東京', 14094034, 2194.07)");

    // Every row of the result, each cell read as the type it is.
    for (const auto& row : db.Query("SELECT * FROM city ORDER BY people")) {
      std::printf(
          "%lld %s: %lld people on %.2f km2\n",
          static_cast<long long>(row["id"].Int64()), row["name"].Text().c_str(),
          static_cast<long long>(row["people"].Int64()), row["area"].Double());
    }

    // A prepared query, run again with another value.
    quintera::Statement larger =
        db.Prepare("SELECT name FROM city WHERE people > :min ORDER BY name");
    for (long long min : {1000000LL, 10000000LL}) {
      larger.Bind(":min", min);
      std::printf("more than %lld:", min);
      while (larger.Step()) std::printf(" %s", larger.Column(0).Text().c_str());
      std::printf("\n");
    }
  } catch (const quintera::Error& e) {
    std::fprintf(stderr, "error %d from %s: %s\n", e.Number(),
                 e.Source().c_str(), e.Description().c_str());
    return 1;
  }
  return 0;
}
