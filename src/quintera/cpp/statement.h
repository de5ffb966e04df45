// Statement: one prepared statement with parameters, run as often as
// wanted, its rows read by Step() and Column() or as Rows.
//
//   quintera::Statement insert = db.Prepare("INSERT INTO t VALUES (?, :name)");
//   insert.Bind(1, 42);
//   insert.Bind(":name", "Zoë");
//   insert.Exec();
//
//   quintera::Statement query = db.Prepare("SELECT id, name FROM t");
//   while (query.Step()) use(query.Column(0).Int64(),
//   query.Column("name").Text());
//
// Values are bound, never pasted into the SQL, and stay bound until bound
// again or ClearBindings(). Bind takes any integer type (as an INTEGER;
// a uint64_t beyond the 64-bit signed range throws 6), floating-point
// values, UTF-8
// and UTF-16 texts (NUL characters included), bytes, bool (1 or 0) and
// nullptr (NULL). Anything else, pointers included, does not compile.
//
// A parameter is named by position (1 for the first) or by name with or
// without its prefix (":a", "@a", "$a" or "a"); an unknown one throws Error
// 9 (position) or 5 (name).
//
// Step() runs the statement on its first call (the whole result is loaded
// then), and moves to the next row on each call; it returns false after
// the last row, and the next Step() runs the statement again. Reset()
// abandons a run. The statement holds its database open.
//
// Handles: a copy shares the statement (its bound values and its run); a
// move leaves the source empty, which throws Error 91. Threads: as
// Database.
#ifndef QUINTERA_CPP_STATEMENT_H_
#define QUINTERA_CPP_STATEMENT_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quintera/common/export.h"
#include "quintera/common/variant.h"
#include "quintera/cpp/cell.h"
#include "quintera/cpp/error.h"
#include "quintera/cpp/rows.h"

namespace quintera {

class Database;

namespace cpp {
struct StatementState;

// Bool and the character types (not int8_t and uint8_t), which Bind and
// Param do not take as integers.
template <class T>
concept CharacterType = std::same_as<T, bool> || std::same_as<T, char> ||
    std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;
}  // namespace cpp

class QUINTERA_API Statement {
 public:
  // Which parameter: a position (1 for the first) or a name.
  class Param {
   public:
    template <std::integral T>
    requires(!cpp::CharacterType<T>)
        Param(T position)  // NOLINT(google-explicit-constructor)
        : index_(Variant::Long(Checked(position))) {}
    Param(std::string_view name)  // NOLINT(google-explicit-constructor)
        : index_(Key(name)) {}
    Param(const char* name)  // NOLINT(google-explicit-constructor)
        : Param(std::string_view(name)) {}
    Param(std::u16string_view name)  // NOLINT(google-explicit-constructor)
        : index_(Variant::String(name)) {}
    Param(const char16_t* name)  // NOLINT(google-explicit-constructor)
        : Param(std::u16string_view(name)) {}

    // The core's form of the index: a Long position or a String name.
    const Variant& Index() const noexcept { return index_; }

   private:
    template <class T>
    static int32_t Checked(T position) {
      if (std::cmp_less(position, 1) ||
          std::cmp_greater(position, std::numeric_limits<int32_t>::max())) {
        throw Error(
            9, "Statement",
            "Subscript out of range: no parameter " + std::to_string(position));
      }
      return static_cast<int32_t>(position);
    }
    static std::u16string Widened(std::string_view name);
    // The String of a UTF-8 name; a short ASCII one without an allocation.
    static Variant Key(std::string_view name);

    Variant index_;
  };

  // An empty handle.
  Statement() noexcept = default;
  // Compiles `sql` (one statement) on `db`.
  Statement(const Database& db, std::string_view sql);
  Statement(const Database& db, std::u16string_view sql);

  template <std::integral T>
  requires(!cpp::CharacterType<T>) void Bind(const Param& p, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (value > uint64_t(std::numeric_limits<int64_t>::max())) {
        throw Error(6, "Statement",
                    "Overflow: " + std::to_string(value) +
                        " is beyond the 64-bit integers the engine stores");
      }
    }
    BindInteger(p, static_cast<int64_t>(value));
  }
  template <std::same_as<bool> T>
  void Bind(const Param& p, T value) {
    BindInteger(p, value ? 1 : 0);
  }
  template <std::floating_point T>
  void Bind(const Param& p, T value) {
    BindReal(p, static_cast<double>(value));
  }
  void Bind(const Param& p, std::string_view text);
  void Bind(const Param& p, std::u16string_view text);
  void Bind(const Param& p, const char* text) {
    Bind(p, std::string_view(text));
  }
  void Bind(const Param& p, const char16_t* text) {
    Bind(p, std::u16string_view(text));
  }
  void Bind(const Param& p, const std::string& text) {
    Bind(p, std::string_view(text));
  }
  void Bind(const Param& p, const std::u16string& text) {
    Bind(p, std::u16string_view(text));
  }
  void Bind(const Param& p, std::span<const uint8_t> bytes);
  void Bind(const Param& p, std::span<const std::byte> bytes);
  void Bind(const Param& p, std::nullptr_t);

  // Binds NULL to every parameter.
  void ClearBindings();
  int ParameterCount() const;

  // Runs the statement with the bound values (abandoning a run of Step);
  // returns the rows it changed.
  int64_t Exec();
  // Runs the statement and returns its rows.
  Rows Query();

  // The next row of the run (see above): true while there is one.
  bool Step();
  // Abandons the current run: the next Step() runs the statement again.
  void Reset();
  // The cells of the row Step() stands on; without one: Error 9.
  Cell Column(int column) const;
  Cell Column(std::string_view name) const;
  Cell Column(const char* name) const { return Column(std::string_view(name)); }
  // The columns of the current run (0 before Step).
  int ColumnCount() const;
  const std::string& ColumnName(int column) const;

  // Rows changed by the most recent run.
  int64_t Changes() const;
  // The connection's last inserted rowid after the most recent successful
  // run (0 before any).
  int64_t LastInsertRowId() const;
  // The text given to prepare.
  std::string Sql() const;

 private:
  void BindInteger(const Param& p, int64_t value);
  void BindReal(const Param& p, double value);
  void BindValue(const Param& p, const Variant& value);
  cpp::StatementState& State() const;

  std::shared_ptr<cpp::StatementState> state_;
};

}  // namespace quintera

#endif  // QUINTERA_CPP_STATEMENT_H_
