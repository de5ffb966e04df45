// Uses of the C++ layer that must not compile, one per value of MISUSE;
// MISUSE 0 holds the correct forms of the same code and must compile, so a
// failure of the others is theirs and not the include path's.
#include <quintera/quintera.h>

#include <cstdint>
#include <utility>

namespace {

[[maybe_unused]] void Uses(quintera::Database& db) {
  quintera::Statement s = db.Prepare("SELECT ?");
  int x = 0;
  quintera::Transaction t(db);
  quintera::Savepoint p(db);
  const quintera::Cell cell = s.Query().At(0)[0];
#if MISUSE == 0
  s.Bind(1, x);
  s.Bind(1, "text");
  s.Bind(1, true);
  int64_t v = cell.Int64();
  (void)v;
#elif MISUSE == 1
  s.Bind(1, &x);  // a pointer is no value
#elif MISUSE == 2
  s.Bind(1, 'x');  // a character is no integer
#elif MISUSE == 3
  quintera::Transaction copy(t);  // a guard ends where it began
#elif MISUSE == 4
  quintera::Savepoint moved(std::move(p));
#elif MISUSE == 5
  int64_t v = cell;  // reads are explicit and checked
  (void)v;
#elif MISUSE == 6
  quintera::Transaction none;  // a guard needs its database
#elif MISUSE == 7
  enum class Color { kRed };
  s.Bind(1, Color::kRed);
#endif
  (void)x;
}

}  // namespace
