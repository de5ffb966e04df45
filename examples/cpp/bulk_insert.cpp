// The C++ layer's bulk insert: one prepared INSERT run for every row inside
// a Transaction, which commits them all at once, and a second batch that
// fails half-way and leaves nothing behind.
//
//   bulk_insert [folder/]
#include <quintera/quintera.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

long long Count(quintera::Database& db) {
  return db.Query("SELECT count(*) FROM reading").At(0)[0].Int64();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder =
      argc > 1 ? argv[1]
               : (std::filesystem::temp_directory_path() / "").string();
  try {
    std::filesystem::remove(folder + "bulk_insert.db");
    auto db = quintera::Database::Create(folder, "bulk_insert");
    db.Execute(
        "CREATE TABLE reading(id INTEGER PRIMARY KEY, sensor TEXT NOT NULL, "
        "value REAL)");

    quintera::Statement insert =
        db.Prepare("INSERT INTO reading(sensor, value) VALUES (?, ?)");
    {
      // Immediate: the write lock is taken at the start, so no other
      // writer meets this batch half-way.
      quintera::Transaction t(db, quintera::Transaction::Immediate);
      for (int i = 0; i < 10000; ++i) {
        insert.Bind(1, "sensor-" + std::to_string(i % 10));
        insert.Bind(2, i * 0.5);
        insert.Exec();
      }
      t.Commit();
    }
    std::printf("committed: %lld rows, last id %lld\n", Count(db),
                static_cast<long long>(insert.LastInsertRowId()));

    // A row the table refuses: the exception leaves the scope, the
    // Transaction's destructor rolls back the rows before it.
    try {
      quintera::Transaction t(db);
      for (int i = 0; i < 100; ++i) {
        if (i == 50) {
          insert.Bind(1, nullptr);  // sensor is NOT NULL
        } else {
          insert.Bind(1, "late");
        }
        insert.Bind(2, 1.0);
        insert.Exec();
      }
      t.Commit();
    } catch (const quintera::Error& e) {
      std::printf("batch refused (%d): %s\n", e.Number(),
                  e.Description().c_str());
    }
    std::printf("after the refused batch: %lld rows\n", Count(db));
  } catch (const quintera::Error& e) {
    std::fprintf(stderr, "error %d from %s: %s\n", e.Number(),
                 e.Source().c_str(), e.Description().c_str());
    return 1;
  }
  return 0;
}
