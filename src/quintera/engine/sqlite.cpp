#include "quintera/engine/sqlite.h"

#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quintera/common/platform_errors.h"
#include "quintera/engine/engine_binding.h"
#include "quintera/engine/plain_text.h"
#include "quintera/platform/engine_text.h"
#include "sqlite3vb.h"

namespace quintera {

using engine_binding::BindAs;
using engine_binding::EngineMemory;

namespace {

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
// going unit by unit. Gain: W3 (100k point queries) 227 instructions a
// query against the unit-by-unit loop (bash scripts/bench.sh --reps 1
// --only w3 --no-late --no-python).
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

void sqlite::sqlite_open(StringView FileName, Long& Handle) {
  auto* fn = BindAs<decltype(::sqlite3_open)>(engine_binding::kOpen);
  std::string path = platform::ToEngineText(FileName);
  int32_t handle = Handle;
  fn(path.c_str(), &handle);
  Handle = handle;
}

void sqlite::sqlite_close(Long DB_Handle) {
  BindAs<decltype(::sqlite3_close)>(engine_binding::kClose)(DB_Handle);
}

Long sqlite::sqlite_last_insert_rowid(Long DB_Handle) {
  return BindAs<decltype(::sqlite3_last_insert_rowid)>(
      engine_binding::kLastInsertRowid)(DB_Handle);
}

Long sqlite::sqlite_changes(Long DB_Handle) {
  return BindAs<decltype(::sqlite3_changes)>(engine_binding::kChanges)(
      DB_Handle);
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
  auto* fn = BindAs<GetTableFn>(engine_binding::kGetTable);
  EngineText sql(SQLString);
  return GetTableWithText(fn, DB_Handle, sql.data(), ErrStr);
}

// The plain-text road shares sqlite_getTable's steps and its copy of plain
// units, so it is defined here.
bool plain_text::ToEngineForm(StringView text, char* to) {
  if (!CopyPlain(text.data(), text.size(), to)) return false;
  to[text.size()] = '\0';
  return true;
}

EngineTable plain_text::GetTable(Long DB_Handle, const char* sql,
                                 String& ErrStr) {
  return GetTableWithText(BindAs<GetTableFn>(engine_binding::kGetTable),
                          DB_Handle, sql, ErrStr);
}

String sqlite::sqlite_version() {
  EngineMemory text{
      BindAs<decltype(::sqlite_libversion)>(engine_binding::kLibversion)()};
  return platform::FromEngineText(text.get());
}

Long sqlite::number_of_rows_from_the_last_call() {
  return BindAs<decltype(::number_of_rows_from_last_call)>(
      engine_binding::kRowCount)();
}

}  // namespace quintera
