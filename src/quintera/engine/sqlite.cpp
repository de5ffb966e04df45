#include "quintera/engine/sqlite.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quintera/common/platform_errors.h"
#include "quintera/engine/table_conversion.h"
#include "quintera/platform/engine_text.h"
#include "quintera/platform/library_loader.h"
#include "sqlite3vb.h"

namespace quintera {

namespace {

enum Function {
  kOpen,
  kClose,
  kLastInsertRowid,
  kChanges,
  kGetTable,
  kLibversion,
  kRowCount,
  // The prepared-statement extension.
  kPrepare,
  kParameterCount,
  kParameterName,
  kBindNull,
  kBindInt64,
  kBindDouble,
  kBindText,
  kBindBlob,
  kClearBindings,
  kBindValues,
  kRun,
  kExecute,
  kExecuteRows,
  kFinalize,
  kLastInsertRowid64,
  kAutocommit,
  kExecute16,
  kFunctionCount
};

constexpr const char* kNames[kFunctionCount] = {"sqlite3_open",
                                                "sqlite3_close",
                                                "sqlite3_last_insert_rowid",
                                                "sqlite3_changes",
                                                "sqlite_get_table",
                                                "sqlite_libversion",
                                                "number_of_rows_from_last_call",
                                                "sqlite3vb_prepare",
                                                "sqlite3vb_parameter_count",
                                                "sqlite3vb_parameter_name",
                                                "sqlite3vb_bind_null",
                                                "sqlite3vb_bind_int64",
                                                "sqlite3vb_bind_double",
                                                "sqlite3vb_bind_text",
                                                "sqlite3vb_bind_blob",
                                                "sqlite3vb_clear_bindings",
                                                "sqlite3vb_bind_values",
                                                "sqlite3vb_run",
                                                "sqlite3vb_execute",
                                                "sqlite3vb_execute_rows",
                                                "sqlite3vb_finalize",
                                                "sqlite3vb_last_insert_rowid64",
                                                "sqlite3vb_autocommit",
                                                "sqlite3vb_execute16"};

// Addresses found so far, for the whole process. A failed lookup stores
// nothing, so the next call looks again.
std::atomic<void*> g_library{nullptr};
std::atomic<void*> g_addresses[kFunctionCount];
// The loader that binds; null means the platform's default.
std::atomic<platform::LibraryLoader*> g_loader{nullptr};

// Out of line: a call finds its function bound but the first time.
[[gnu::noinline]] void* Bind(Function f) {
  if (void* p = g_addresses[f].load(std::memory_order_acquire)) return p;
  platform::LibraryLoader* chosen = g_loader.load(std::memory_order_acquire);
  platform::LibraryLoader& loader =
      chosen ? *chosen : platform::DefaultLoader();
  const char* file = platform::EngineLibraryFileName();
  void* library = g_library.load(std::memory_order_acquire);
  if (!library) {
    library = loader.Load(file);
    if (!library) {
      RaisePlatformError(PlatformError::kFileNotFound,
                         platform::FromEngineText(file));
    }
    g_library.store(library, std::memory_order_release);
  }
  void* p = loader.Find(library, kNames[f]);
  if (!p) {
    throw MakeEntryPointNotFound(platform::FromEngineText(kNames[f]),
                                 platform::FromEngineText(file));
  }
  g_addresses[f].store(p, std::memory_order_release);
  return p;
}

template <class Fn>
Fn* BindAs(Function f) {
  void* p = g_addresses[f].load(std::memory_order_acquire);
  return reinterpret_cast<Fn*>(p != nullptr ? p : Bind(f));
}

// A block of engine memory, freed when the call that received it ends,
// whatever raises. Move-only, so exactly one owner frees it.
struct FreeEngineBlock {
  void operator()(char* p) const noexcept { platform::FreeEngineMemory(p); }
};
using EngineMemory = std::unique_ptr<char, FreeEngineBlock>;
static_assert(!std::is_copy_constructible_v<EngineMemory> &&
              std::is_nothrow_move_constructible_v<EngineMemory>);

#if defined(__SSE2__)
// Sixteen units at `from` to bytes at `to`; false when one is not plain: a
// unit is plain when it is 1..0x7F. Packing with unsigned saturation makes a
// unit above 0xFF (or negative as a signed unit) 0xFF or 0 and keeps the
// rest, so the units are plain exactly when every packed byte, read as
// signed, is above 0.
inline bool CopyPlain16(const char16_t* from, char* to) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
  const __m128i packed = _mm_packus_epi16(a, b);
  if (_mm_movemask_epi8(_mm_cmpgt_epi8(packed, _mm_setzero_si128())) !=
      0xFFFF) {
    return false;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), packed);
  return true;
}

// The same for eight units.
inline bool CopyPlain8(const char16_t* from, char* to) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i packed = _mm_packus_epi16(a, a);
  if ((_mm_movemask_epi8(_mm_cmpgt_epi8(packed, _mm_setzero_si128())) & 0xFF) !=
      0xFF) {
    return false;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  return true;
}
#endif

// Copies the `n` units at `from` to `to` as bytes when every one is plain
// ASCII (1..0x7F, so it maps unit for unit); false, with `to` unfinished,
// when one is not. Where SSE2 is there (every x86-64) sixteen or eight
// units a step, the last step overlapping the one before it rather than
// going unit by unit.
bool CopyPlain(const char16_t* from, size_t n, char* to) {
#if defined(__SSE2__)
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (!CopyPlain16(from + i, to + i)) return false;
    }
    return i == n || CopyPlain16(from + n - 16, to + n - 16);
  }
  if (n >= 8) {
    return CopyPlain8(from, to) && CopyPlain8(from + n - 8, to + n - 8);
  }
#endif
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<uint16_t>(from[i] - 1) >= 0x7F) return false;
    to[i] = static_cast<char>(from[i]);
  }
  return true;
}

// The zero-terminated engine form of a text, kept in place when it is short
// (SQL and error texts usually are), else on the heap. ASCII without NUL
// maps unit for unit; any other text goes through the platform's conversion,
// which also refuses an embedded NUL.
class EngineText {
 public:
  explicit EngineText(StringView text) {
    const size_t n = text.size();
    if (n == 0) {
      // The usual error text passed in.
      small_[0] = '\0';
      data_ = small_;
      return;
    }
    char* to = small_;
    if (n >= sizeof small_) {
      heap_.resize(n);
      to = heap_.data();
    }
    if (!CopyPlain(text.data(), n, to)) {
      heap_ = platform::ToEngineText(text);
      data_ = heap_.data();
      return;
    }
    if (to == small_) small_[n] = '\0';
    data_ = to;
  }
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  // The text; the engine may write into it (an error text is cleared in
  // place).
  char* data() { return data_; }

 private:
  char small_[512];
  std::string heap_;
  char* data_;
};

}  // namespace

platform::LibraryLoader* SetEngineLoader(platform::LibraryLoader* loader) {
  platform::LibraryLoader* previous = g_loader.exchange(loader);
  ResetEngineBinding();
  return previous;
}

void ResetEngineBinding() {
  for (std::atomic<void*>& address : g_addresses) {
    address.store(nullptr, std::memory_order_release);
  }
  g_library.store(nullptr, std::memory_order_release);
}

void sqlite::sqlite_open(StringView FileName, Long& Handle) {
  auto* fn = BindAs<decltype(::sqlite3_open)>(kOpen);
  std::string path = platform::ToEngineText(FileName);
  int32_t handle = Handle;
  fn(path.c_str(), &handle);
  Handle = handle;
}

void sqlite::sqlite_close(Long DB_Handle) {
  BindAs<decltype(::sqlite3_close)>(kClose)(DB_Handle);
}

Long sqlite::sqlite_last_insert_rowid(Long DB_Handle) {
  return BindAs<decltype(::sqlite3_last_insert_rowid)>(kLastInsertRowid)(
      DB_Handle);
}

Long sqlite::sqlite_changes(Long DB_Handle) {
  return BindAs<decltype(::sqlite3_changes)>(kChanges)(DB_Handle);
}

void EngineTable::Free::operator()(void* p) const noexcept {
  platform::FreeEngineMemory(p);
}

void EngineTable::Release(void* p) noexcept { platform::FreeEngineMemory(p); }

std::unique_ptr<CellTable> EngineTable::TakeCells() {
  if (!block_) return nullptr;
  return AdoptBlock(static_cast<sqlite3vb_table*>(block_.release()), &Release);
}

std::unique_ptr<VariantTable> EngineTable::ToVariantTable() const {
  if (!block_) return nullptr;
  return ConvertTable(*static_cast<const sqlite3vb_table*>(block_.get()));
}

namespace {

using GetTableFn = decltype(::sqlite_get_table);

// sqlite_get_table on `sql` with `passed` as the error text given to the
// library (the engine form of ErrStr), then ErrStr as the library left it.
EngineTable GetTable(GetTableFn* fn, Long DB_Handle, const char* sql,
                     char* passed, String& ErrStr) {
  char* left = passed;
  EngineTable table(fn(DB_Handle, sql, &left));
  if (!table.HasTable() && left == passed) {
    // The library ran out of memory before it could say so; the text passed
    // in tells nothing about this call.
    RaisePlatformError(PlatformError::kOutOfMemory);
  }
  if (left != passed) {
    // The library replaced the text with one of its own.
    EngineMemory message{left};
    ErrStr = platform::FromEngineText(left);
  } else if (passed[0] == '\0') {
    ErrStr.clear();  // success: the library left (or made) the text empty
  } else {
    ErrStr = platform::FromEngineText(passed);
  }
  return table;
}

// GetTable with ErrStr's engine form as the error text passed in.
EngineTable GetTableWithText(GetTableFn* fn, Long DB_Handle, const char* sql,
                             String& ErrStr) {
  if (ErrStr.empty()) {
    // The usual error text passed in: an empty text of this frame, with no
    // conversion made.
    char empty[1] = {'\0'};
    return GetTable(fn, DB_Handle, sql, empty, ErrStr);
  }
  EngineText err(ErrStr);
  return GetTable(fn, DB_Handle, sql, err.data(), ErrStr);
}

}  // namespace

EngineTable sqlite::sqlite_getTable(Long DB_Handle, StringView SQLString,
                                    String& ErrStr) {
  auto* fn = BindAs<GetTableFn>(kGetTable);
  EngineText sql(SQLString);
  return GetTableWithText(fn, DB_Handle, sql.data(), ErrStr);
}

EngineTable sqlite::sqlite_getTablePlain(Long DB_Handle, const char* SQLText,
                                         String& ErrStr) {
  return GetTableWithText(BindAs<GetTableFn>(kGetTable), DB_Handle, SQLText,
                          ErrStr);
}

bool sqlite::ToPlainEngineText(StringView text, char* to) {
  if (!CopyPlain(text.data(), text.size(), to)) return false;
  to[text.size()] = '\0';
  return true;
}

String sqlite::sqlite_version() {
  EngineMemory text{BindAs<decltype(::sqlite_libversion)>(kLibversion)()};
  return platform::FromEngineText(text.get());
}

Long sqlite::number_of_rows_from_the_last_call() {
  return BindAs<decltype(::number_of_rows_from_last_call)>(kRowCount)();
}

namespace {

// The library's message for a failed call: a new text it allocated, now
// ours; "" when it gave none.
String TakeMessage(char* message) {
  EngineMemory owned{message};
  return platform::FromEngineText(message);
}

int32_t Length(size_t n) {
  if (n > INT32_MAX) RaisePlatformError(PlatformError::kOverflow);
  return static_cast<int32_t>(n);
}

// The error text an execute call leaves: the engine's message, taken over,
// or the empty text when there is none. A failure without a message is a
// failed allocation.
String ExecuteMessage(int32_t rc, char* message) {
  if (message != nullptr) return TakeMessage(message);
  if (rc != 0) RaisePlatformError(PlatformError::kOutOfMemory);
  return String();
}

}  // namespace

int32_t sqlite::statement_prepare(Long DB_Handle, std::string_view sql,
                                  Long& Statement, String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_prepare)>(kPrepare);
  char* message = nullptr;
  int32_t handle = 0;
  const int32_t rc =
      fn(DB_Handle, sql.data(), Length(sql.size()), &handle, &message);
  Statement = handle;
  if (rc != 0) {
    if (message == nullptr) RaisePlatformError(PlatformError::kOutOfMemory);
    ErrStr = TakeMessage(message);
  } else {
    platform::FreeEngineMemory(message);
    ErrStr.clear();
  }
  return rc;
}

Long sqlite::statement_parameter_count(Long Statement) {
  return BindAs<decltype(::sqlite3vb_parameter_count)>(kParameterCount)(
      Statement);
}

String sqlite::statement_parameter_name(Long Statement, Long Index) {
  EngineMemory name(BindAs<decltype(::sqlite3vb_parameter_name)>(
      kParameterName)(Statement, Index));
  return platform::FromEngineText(name.get());
}

int32_t sqlite::statement_bind_null(Long Statement, Long Index) {
  return BindAs<decltype(::sqlite3vb_bind_null)>(kBindNull)(Statement, Index);
}

int32_t sqlite::statement_bind_int64(Long Statement, Long Index,
                                     int64_t Value) {
  return BindAs<decltype(::sqlite3vb_bind_int64)>(kBindInt64)(Statement, Index,
                                                              Value);
}

int32_t sqlite::statement_bind_double(Long Statement, Long Index,
                                      double Value) {
  return BindAs<decltype(::sqlite3vb_bind_double)>(kBindDouble)(Statement,
                                                                Index, Value);
}

int32_t sqlite::statement_bind_text(Long Statement, Long Index,
                                    std::string_view Utf8) {
  return BindAs<decltype(::sqlite3vb_bind_text)>(kBindText)(
      Statement, Index, Utf8.data(), Length(Utf8.size()));
}

int32_t sqlite::statement_bind_blob(Long Statement, Long Index,
                                    std::span<const uint8_t> Bytes) {
  return BindAs<decltype(::sqlite3vb_bind_blob)>(kBindBlob)(
      Statement, Index, Bytes.data(), Length(Bytes.size()));
}

int32_t sqlite::statement_bind_values(Long Statement,
                                      std::span<const sqlite3vb_value> Values) {
  return BindAs<decltype(::sqlite3vb_bind_values)>(kBindValues)(
      Statement, Length(Values.size()), Values.data());
}

int32_t sqlite::statement_clear_bindings(Long Statement) {
  return BindAs<decltype(::sqlite3vb_clear_bindings)>(kClearBindings)(
      Statement);
}

EngineTable sqlite::statement_run(Long Statement, int64_t& Changes,
                                  String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_run)>(kRun);
  char* message = nullptr;
  int64_t changes = 0;
  EngineTable table(fn(Statement, &changes, &message));
  Changes = changes;
  if (message == nullptr) {
    if (!table.HasTable()) RaisePlatformError(PlatformError::kOutOfMemory);
    ErrStr.clear();
  } else {
    ErrStr = TakeMessage(message);
  }
  return table;
}

int32_t sqlite::statement_execute(Long Statement,
                                  std::span<const sqlite3vb_value> Values,
                                  int64_t& Rows, int64_t& Changes,
                                  int64_t& RowId, String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_execute)>(kExecute);
  char* message = nullptr;
  int64_t rows = 0;
  int64_t changes = 0;
  int64_t rowid = 0;
  const int32_t rc = fn(Statement, Length(Values.size()), Values.data(), &rows,
                        &changes, &rowid, &message);
  Rows = rows;
  Changes = changes;
  RowId = rowid;
  ErrStr = ExecuteMessage(rc, message);
  return rc;
}

int32_t sqlite::statement_execute16(Long Statement,
                                    std::span<const sqlite3vb_value> Values,
                                    int64_t& Rows, int64_t& Changes,
                                    int64_t& RowId, String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_execute16)>(kExecute16);
  char* message = nullptr;
  const int32_t rc = fn(Statement, Length(Values.size()), Values.data(), &Rows,
                        &Changes, &RowId, &message);
  if (rc == 0 && message == nullptr) {
    ErrStr.clear();
  } else {
    ErrStr = ExecuteMessage(rc, message);
  }
  return rc;
}

int32_t sqlite::statement_execute_rows(Long Statement, Long Count,
                                       std::span<const sqlite3vb_value> Values,
                                       Long& Done, int64_t& Changes,
                                       int64_t& RowId, String& ErrStr) {
  auto* fn = BindAs<decltype(::sqlite3vb_execute_rows)>(kExecuteRows);
  char* message = nullptr;
  int32_t done = 0;
  int64_t changes = 0;
  int64_t rowid = 0;
  const Long rows =
      Count == 0 ? 0 : Length(Values.size() / static_cast<size_t>(Count));
  const int32_t rc = fn(Statement, rows, Count, Values.data(), &done, &changes,
                        &rowid, &message);
  Done = done;
  Changes = changes;
  RowId = rowid;
  ErrStr = ExecuteMessage(rc, message);
  return rc;
}

int32_t sqlite::statement_finalize(Long Statement) {
  return BindAs<decltype(::sqlite3vb_finalize)>(kFinalize)(Statement);
}

int64_t sqlite::last_insert_rowid64(Long DB_Handle) {
  return BindAs<decltype(::sqlite3vb_last_insert_rowid64)>(kLastInsertRowid64)(
      DB_Handle);
}

int32_t sqlite::autocommit(Long DB_Handle) {
  return BindAs<decltype(::sqlite3vb_autocommit)>(kAutocommit)(DB_Handle);
}

}  // namespace quintera
