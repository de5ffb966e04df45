/*
 * Puts a value-like handle over the shared core database object. Except in Prepare, UTF-8 texts
 * are converted and passed to the UTF-16 overload, which does the work. Operations on an existing
 * handle reach the object through Core(), which refuses an empty handle, and core calls that can
 * raise mostly run inside cpp::Calling so that callers see Error.
 */
#include "quintera/cpp/database.h"

#include <utility>

#include "quintera/common/text.h"
#include "quintera/cpp/calls.h"
#include "quintera/cpp/rows_state.h"
#include "quintera/cpp/statement.h"

namespace quintera {
namespace {

constexpr char kSource[] = "Database";

}  // namespace

Database Database::Open(std::string_view path) {
  // The StringView selects the UTF-16 overload; the converted text is a temporary that lives until
  // this full expression ends, long enough for the call.
  return Open(StringView(Utf8ToUtf16(path)));
}

Database Database::Open(std::u16string_view path) {
  return cpp::Calling([&] {
    Ref<database> db = MakeRef<database>();
    db->OpenDataBase(path);
    return Database(std::move(db));
  });
}

Database Database::Create(std::string_view folder, std::string_view name) {
  return Create(StringView(Utf8ToUtf16(folder)), StringView(Utf8ToUtf16(name)));
}

Database Database::Create(std::u16string_view folder,
                          std::u16string_view name) {
  return cpp::Calling([&] {
    Ref<database> db = MakeRef<database>();
    db->CreateDataBase(folder, name);
    return Database(std::move(db));
  });
}

// The reference does not own the object, so it is good only while some handle keeps it alive.
database& Database::Core() const {
  if (!db_) {
    cpp::Refuse(cpp::kObjectNotSet, kSource,
                "Object variable not set: an empty Database handle");
  }
  return *db_;
}

int64_t Database::Execute(std::string_view sql) {
  return Execute(StringView(Utf8ToUtf16(sql)));
}

int64_t Database::Execute(std::u16string_view sql) {
  database& db = Core();
  return cpp::Calling([&] {
    Long changed = 0;
    db.Execute(sql, nullptr, &changed);
    return int64_t{changed};
  });
}

Rows Database::Query(std::string_view sql) {
  return Query(StringView(Utf8ToUtf16(sql)));
}

Rows Database::Query(std::u16string_view sql) {
  database& db = Core();
  return cpp::LoadRows([&](ResultTarget* table) { db.Execute(sql, table); });
}

Statement Database::Prepare(std::string_view sql) {
  return Statement(*this, sql);
}

Statement Database::Prepare(std::u16string_view sql) {
  return Statement(*this, sql);
}

int64_t Database::AddCommand(std::string_view sql) {
  return AddCommand(StringView(Utf8ToUtf16(sql)));
}

int64_t Database::AddCommand(std::u16string_view sql) {
  database& db = Core();
  return cpp::Calling([&] { return int64_t{db.addCommand(sql)}; });
}

void Database::ExecuteAll(int64_t* error_line) {
  database& db = Core();
  // Kept locally so the core has somewhere to write even when error_line is null; on success the
  // caller's variable stays untouched.
  Long line = 0;
  try {
    cpp::Calling([&] { db.ExecuteAll(&line); });
  } catch (const Error&) {
    if (error_line) *error_line = line;
    throw;
  }
}

int64_t Database::LastInsertRowId() {
  Rows rows = Query(std::string_view("SELECT last_insert_rowid()"));
  // Int64 also accepts the double and decimal text forms in which rowids beyond 32 bits arrive.
  return rows.At(0)[0].Int64();
}

std::string Database::Path() const {
  return Utf16ToUtf8(Core().DataBasePath());
}

void Database::Close() {
  database& db = Core();
  cpp::Calling([&] { db.CloseDataBase(); });
}

}  // namespace quintera
