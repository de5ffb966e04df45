// Fuzzes the engine library's seven functions as the core calls them:
// random SQL bytes on open, closed, zero and made-up handles, with the
// caller's error text absent, empty or set; every table returned is checked
// against the block layout of sqlite3vb.h and converted as the core does.
// Random blocks, malformed every way the header allows, go into the table
// conversion too, which must refuse them (type mismatch) rather than read
// outside them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quintera/common/raised_error.h"
#include "quintera/engine/table_conversion.h"

// The engine's names, not SQLite's renamed ones.
#undef sqlite3_open
#undef sqlite3_close
#undef sqlite3_last_insert_rowid
#undef sqlite3_changes
#include "sqlite3vb.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "engine fuzzer: %s\n", what.c_str());
  std::abort();
}

bool Blank(const char* text) {
  if (!text) return true;
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// A block the engine returned: the header adds up, every payload lies
// inside the block and texts end in a zero byte; row 0 holds texts.
void CheckBlock(const sqlite3vb_table* t) {
  if (t->magic != SQLITE3VB_TABLE_MAGIC) Fail("magic");
  if (t->rows < 1 || t->columns < 0) Fail("shape");
  uint64_t cells = uint64_t(t->rows) * uint64_t(t->columns);
  uint64_t header = sizeof(sqlite3vb_table) + cells * sizeof(sqlite3vb_cell);
  if (t->bytes < header) Fail("cells beyond the block");
  const sqlite3vb_cell* cell = sqlite3vb_cells(t);
  const char* base = reinterpret_cast<const char*>(t);
  for (uint64_t i = 0; i < cells; ++i) {
    const sqlite3vb_cell& c = cell[i];
    if (i < uint64_t(t->columns) && c.type != SQLITE3VB_CELL_TEXT) {
      Fail("a column name that is no text");
    }
    switch (c.type) {
      case SQLITE3VB_CELL_NULL:
      case SQLITE3VB_CELL_LONG:
      case SQLITE3VB_CELL_DOUBLE:
        break;
      case SQLITE3VB_CELL_TEXT:
      case SQLITE3VB_CELL_BLOB: {
        uint64_t end = c.u.offset + c.size + (c.type == SQLITE3VB_CELL_TEXT);
        if (c.u.offset < header || end > t->bytes || end < c.u.offset) {
          Fail("payload outside the block");
        }
        if (c.type == SQLITE3VB_CELL_TEXT && base[c.u.offset + c.size] != 0) {
          Fail("text without its zero byte");
        }
        break;
      }
      default:
        Fail("cell kind " + std::to_string(c.type));
    }
  }
  try {
    quintera::ConvertTable(*t);
  } catch (const quintera::RaisedError& e) {
    Fail("a block of the engine refused: " + std::to_string(e.Number));
  }
}

// A block of the input's bytes, malformed as it comes: the magic usually
// right, shapes around the edges, offsets and sizes anywhere. `bytes` never
// claims more than the buffer holds (the one thing the layout leaves to
// trust).
void ConvertRandomBlock(FuzzedDataProvider& in) {
  size_t cells = in.ConsumeIntegralInRange<size_t>(0, 6);
  size_t payload = in.ConsumeIntegralInRange<size_t>(0, 64);
  size_t size =
      sizeof(sqlite3vb_table) + cells * sizeof(sqlite3vb_cell) + payload;
  std::vector<uint64_t> buffer((size + 7) / 8, 0);
  auto* t = reinterpret_cast<sqlite3vb_table*>(buffer.data());
  t->magic = in.ConsumeIntegralInRange<int>(0, 7)
                 ? SQLITE3VB_TABLE_MAGIC
                 : in.ConsumeIntegral<uint32_t>();
  static const int32_t kShapes[] = {0, 1, 2, 3, -1, INT32_MAX, INT32_MIN};
  auto shape = [&] {
    return in.ConsumeBool() ? kShapes[in.ConsumeIntegralInRange<size_t>(
                                  0, std::size(kShapes) - 1)]
                            : in.ConsumeIntegralInRange<int32_t>(0, 6);
  };
  t->rows = shape();
  t->columns = shape();
  t->bytes =
      in.ConsumeBool() ? size : in.ConsumeIntegralInRange<uint64_t>(0, size);
  auto* cell = reinterpret_cast<sqlite3vb_cell*>(t + 1);
  for (size_t i = 0; i < cells; ++i) {
    cell[i].type = in.ConsumeIntegralInRange<int32_t>(-1, 5);
    cell[i].size = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 80)
                                    : in.ConsumeIntegral<uint32_t>();
    cell[i].u.offset = in.ConsumeBool()
                           ? in.ConsumeIntegralInRange<uint64_t>(0, size + 8)
                           : in.ConsumeIntegral<uint64_t>();
  }
  std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(payload);
  if (!bytes.empty()) {
    std::memcpy(reinterpret_cast<char*>(buffer.data()) + size - payload,
                bytes.data(), bytes.size());
  }
  try {
    quintera::ConvertTable(*t);
  } catch (const quintera::RaisedError& e) {
    if (e.Number != 13) Fail("block refused with " + std::to_string(e.Number));
  }
}

int32_t PickHandle(FuzzedDataProvider& in,
                   const std::vector<int32_t>& handles) {
  if (!handles.empty() && in.ConsumeIntegralInRange<int>(0, 3) != 0) {
    return handles[in.ConsumeIntegralInRange<size_t>(0, handles.size() - 1)];
  }
  return in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
}

void GetTable(FuzzedDataProvider& in, int32_t handle) {
  std::string sql = in.ConsumeRandomLengthString(400);
  char* err = nullptr;
  char* mine = nullptr;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      break;
    case 1:
      err = mine = static_cast<char*>(std::calloc(1, 1));
      break;
    default:
      err = mine = strdup("an old error");
      break;
  }
  sqlite3vb_table* table = sqlite_get_table(handle, sql.c_str(), &err);
  number_of_rows_from_last_call();
  if (err != mine) {
    // Replaced: a new non-blank message; the caller's text is untouched.
    if (Blank(err)) Fail("a replaced error text that is blank");
    std::free(err);
  } else if (mine && *mine) {
    Fail("success left the caller's error text in place");
  }
  std::free(mine);
  if (!table) {
    if (err == mine) Fail("no table and no error");
    return;
  }
  CheckBlock(table);
  std::free(table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintera::fuzz::StartEngineHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quintera::fuzz::StartInput();
  FuzzedDataProvider in(data, size);
  std::vector<int32_t> handles;  // open and closed ones
  int calls = 0;
  while (in.remaining_bytes() > 0 && calls++ < 32) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: {
        static const char* const kPaths[] = {":memory:", "e.db", "", "e.db",
                                             "-"};
        int32_t handle = -7;
        int32_t rc = sqlite3_open(
            kPaths[in.ConsumeIntegralInRange<size_t>(0, std::size(kPaths) - 1)],
            &handle);
        if ((rc == 0) != (handle != 0)) Fail("open result and handle disagree");
        if (handle != 0) handles.push_back(handle);
        break;
      }
      case 1:
        sqlite3_close(PickHandle(in, handles));
        break;
      case 2:
        sqlite3_changes(PickHandle(in, handles));
        sqlite3_last_insert_rowid(PickHandle(in, handles));
        break;
      case 3:
        std::free(sqlite_libversion());
        break;
      case 4:
        ConvertRandomBlock(in);
        break;
      default:
        GetTable(in, PickHandle(in, handles));
        break;
    }
  }
  for (int32_t h : handles) sqlite3_close(h);
  return 0;
}
