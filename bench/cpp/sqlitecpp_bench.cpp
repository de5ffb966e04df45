// W1 and W2 (as layer_bench.cpp describes them) through SQLiteCpp, the C++
// wrapper Debian ships (libsqlitecpp-dev), on the system's SQLite: a program
// of its own, as its SQLite and ours have the same names.
//
//   w1-sqlitecpp   executeStep() with getColumn("id").getInt64(),
//                  getColumn("name").getString().size(),
//                  getColumn("price").getDouble(), getColumn("qty").getInt64()
//   w2-sqlitecpp   SQLite::Transaction; one Statement; per row bind 4
//                  values, exec(), reset(); commit()
//
// Usage: sqlitecpp_bench VARIANT FILE [ROWS]
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "workloads.h"

namespace {

using bench::Checksum;

// Opening the file, preparing the query and closing both happen in here, so the time measured by
// the caller covers them as well as the walk. Without OPEN_CREATE a missing file throws instead of
// giving an empty database.
[[gnu::noinline]] Checksum CppSelectAll(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  SQLite::Statement query(db, "SELECT * FROM t");
  Checksum sum;
  while (query.executeStep()) {
    // Each cell is looked up by column name on every row, which is part of the cost being
    // compared.
    sum.ids += query.getColumn("id").getInt64();
    sum.text += int64_t(query.getColumn("name").getString().size());
    sum.prices += query.getColumn("price").getDouble();
    sum.qty += query.getColumn("qty").getInt64();
  }
  return sum;
}

// Needs w2 to exist and be empty of ids 1 to names.size(), since id is the primary key and a
// duplicate would throw.
[[gnu::noinline]] void CppInserts(const std::string& path,
                                  const std::vector<std::string>& names) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  // Rolls back in its destructor if an exception leaves before commit(), so w2 then stays empty.
  SQLite::Transaction t(db);
  SQLite::Statement insert(db, "INSERT INTO w2 VALUES (?, ?, ?, ?)");
  const int64_t rows = int64_t(names.size());
  for (int64_t k = 1; k <= rows; ++k) {
    insert.bind(1, k);
    // Ids count from 1 but the vector from 0: row 1 takes names[0].
    insert.bind(2, names[size_t(k - 1)]);
    insert.bind(3, double(k) + 0.25);
    insert.bind(4, k % 1000);
    insert.exec();
    // A statement that has run must be reset before it can be bound and run again.
    insert.reset();
  }
  t.commit();
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kVariants[] = "w1-sqlitecpp w2-sqlitecpp";
  if (argc < 3) bench::Usage(argv[0], kVariants);
  const std::string variant = argv[1];
  const std::string path = argv[2];
  // Only the insert variant uses the row count; the select reads whatever t holds.
  const int64_t rows = argc > 3 ? std::atoll(argv[3]) : 100000;
  try {
    if (variant == "w1-sqlitecpp") {
      Checksum sum;
      const double ms = bench::TimeMs([&] { sum = CppSelectAll(path); });
      sum.Print(variant.c_str(), ms);
    } else if (variant == "w2-sqlitecpp") {
      const std::vector<std::string> names = bench::Names(rows);
      {
        // The inner block closes this connection before the clock starts, so creating the table is
        // not timed.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("DROP TABLE IF EXISTS w2");
        db.exec(bench::kCreateW2);
      }
      const double ms = bench::TimeMs([&] { CppInserts(path, names); });
      SQLite::Database db(path, SQLite::OPEN_READONLY);
      // total() gives a floating-point 0.0 on an empty table where sum() would give NULL, hence
      // the casts below. Three rows give ids 6, text 36, prices 6.75 and qty 6.
      SQLite::Statement sum(db,
                            "SELECT total(id), total(length(name)), "
                            "total(price), total(qty) FROM w2");
      sum.executeStep();
      Checksum c;
      c.ids = int64_t(sum.getColumn(0).getDouble());
      c.text = int64_t(sum.getColumn(1).getDouble());
      c.prices = sum.getColumn(2).getDouble();
      c.qty = int64_t(sum.getColumn(3).getDouble());
      c.Print(variant.c_str(), ms);
    } else {
      bench::Usage(argv[0], kVariants);
    }
  } catch (const std::exception& e) {
    // SQLite::Exception derives from std::exception, so SQLiteCpp failures end here with status 1,
    // while a usage error exits with 2.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
