// The command's forward-only reader (Step, Column, ColumnCount, ColumnName,
// ColumnType, Reset) and ExecuteArray, which reads the whole result the
// same way into one array.
//
// A read keeps the statement stepped between calls: the engine holds the
// statement's read of the file open while a row is current, and the
// command holds nothing of the connection between calls, so the
// connection's other statements (another command's INSERT included) run
// meanwhile. The row's texts are the statement's own copies until its
// next step, so a write between two calls never changes the row being
// read. The read ends (and
// its read lock with it) at its last row, on failure, on Reset, and before
// any other run of the command.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "quintera/command/cell_values.h"
#include "quintera/command/command.h"
#include "quintera/command/command_errors.h"
#include "quintera/command/command_internals.h"
#include "quintera/common/conversions.h"
#include "quintera/common/platform_errors.h"
#include "quintera/database/connection.h"
#include "quintera/engine/sqlite.h"
#include "quintera/engine/statement_reader.h"
#include "quintera/errors/erros.h"
#include "quintera/platform/system_pages.h"
#include "quintera/resultset/column_index.h"
#include "sqlite3vb.h"

namespace quintera {

using cell_values::CellOf;
using command_errors::Handled;
using command_errors::kNoRow;
using command_errors::kSource;
using command_errors::Raise;
using command_errors::RaiseOwn;

namespace {

[[noreturn]] [[gnu::noinline]] void RaiseEnded() {
  Raise(kNoRow,
        u"The read has ended: call Reset or run the command again before "
        u"Step");
}

[[noreturn]] [[gnu::noinline]] void RaiseNoRow() {
  Raise(kNoRow, u"There is no current row: call Step first");
}

// The number of columns of `statement`, or -9994 when the engine no longer
// knows it.
Long ColumnsOf(statement_reader& engine, Long statement) {
  const Long columns = engine.column_count(statement);
  if (columns < 0) command_errors::RaiseNotReady(statement);
  return columns;
}

// The cell of `value`: the kinds that hold their value in place are made
// here, inline in the loops that read every cell; the others (texts,
// BLOBs, integers wider than a Long) allocate and go through CellOf.
[[gnu::always_inline]] inline Variant RowCell(const sqlite3vb_value& value) {
  switch (value.type) {
    case SQLITE3VB_CELL_LONG:
      if (value.u.integer >= INT32_MIN && value.u.integer <= INT32_MAX) {
        return Variant::Long(static_cast<int32_t>(value.u.integer));
      }
      break;
    case SQLITE3VB_CELL_DOUBLE:
      return Variant::Double(value.u.real);
    case SQLITE3VB_CELL_NULL:
      return Variant::Null();
    default:
      break;
  }
  return CellOf(value);
}

// The cells of a result gathered in blocks that never move, for a result
// whose size is known only at its end: a vector growing as it goes would
// hold its old and its new room at once (twice the cells at the peak) and
// move every cell again each time it grows. Gather moves each cell once,
// into a vector of exactly their number, and gives each block back as soon
// as it is empty. The large blocks are the system's pages, so what is
// given back leaves the process at once (a heap may keep it resident):
// the peak is the array and one block more.
class CellBlocks {
 public:
  CellBlocks() = default;
  CellBlocks(const CellBlocks&) = delete;
  CellBlocks& operator=(const CellBlocks&) = delete;
  ~CellBlocks() {
    for (Block& block : blocks_) Release(block);
  }

  void Push(Variant&& cell) {
    if (blocks_.empty() || blocks_.back().size == blocks_.back().room) {
      Grow();
    }
    Block& block = blocks_.back();
    ::new (static_cast<void*>(block.cells + block.size))
        Variant(std::move(cell));
    ++block.size;
    ++count_;
  }

  std::vector<Variant> Gather() {
    std::vector<Variant> cells;
    cells.reserve(count_);
    for (Block& block : blocks_) {
      std::move(block.cells, block.cells + block.size,
                std::back_inserter(cells));
      Release(block);
    }
    blocks_.clear();
    count_ = 0;
    return cells;
  }

 private:
  struct Block {
    Variant* cells;
    size_t size;  // the cells made
    size_t room;
    bool pages;  // the system's pages, else the heap's
  };

  static void Release(Block& block) noexcept {
    if (block.cells == nullptr) return;
    std::destroy_n(block.cells, block.size);
    if (block.pages) {
      platform::GivePagesBack(block.cells, block.room * sizeof(Variant));
    } else {
      ::operator delete(block.cells);
    }
    block.cells = nullptr;
    block.size = 0;
  }

  // Each block twice the room of the one before, up to 4 MB of cells: a
  // small result takes little, a large one few blocks.
  [[gnu::noinline]] void Grow() {
    blocks_.reserve(blocks_.size() + 1);  // the push below cannot fail
    const size_t bytes = room_ * sizeof(Variant);
    const bool pages = bytes >= kPagesFrom;
    void* cells = pages ? platform::TakePages(bytes) : ::operator new(bytes);
    if (cells == nullptr) throw std::bad_alloc();
    blocks_.push_back(Block{static_cast<Variant*>(cells), 0, room_, pages});
    room_ = std::min(room_ * 2, kLargestRoom);
  }

  static constexpr size_t kLargestRoom = size_t{1} << 18;
  static constexpr size_t kPagesFrom = size_t{1} << 20;
  std::vector<Block> blocks_;
  size_t room_ = 256;
  size_t count_ = 0;
};

}  // namespace

struct CommandReader {
  enum class State : uint8_t {
    kIdle,   // no read under way: the next Step runs the statement
    kRow,    // a row is current
    kEnded,  // Step gave False; it raises until the statement runs again
  };
  statement_reader engine;
  State state = State::kIdle;
  // The current row's values (the engine's room holds their texts), sized
  // to the statement's columns when its run starts.
  std::vector<sqlite3vb_value> row;
  Long columns = 0;  // of the current row
  // The columns by name, made on the first lookup by name of a run.
  std::unique_ptr<ColumnIndex> names;
};

void CommandReaderDeleter::operator()(CommandReader* reader) const noexcept {
  delete reader;
}

CommandReader& CommandInternals::TheReader() {
  if (!reader) reader.reset(new CommandReader);
  return *reader;
}

void CommandInternals::EndRead() noexcept {
  CommandReader* current = reader.get();
  if (current == nullptr) return;
  if (current->state == CommandReader::State::kRow) {
    try {
      current->engine.reset(statement);
    } catch (...) {
      // A statement the engine no longer has holds no read either.
    }
  }
  current->state = CommandReader::State::kIdle;
  current->columns = 0;
  current->names.reset();
}

Boolean command::Step() {
  CommandInternals& in = *mobj_Internals;
  return Handled([&] {
    CommandReader& reader = in.reader ? *in.reader : in.TheReader();
    if (reader.state == CommandReader::State::kEnded) {
      in.Ready();
      RaiseEnded();
    }
    if (in.statement == 0) in.Ready();  // raises -9994
    Connection& connection = *in.connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    const bool starts = reader.state == CommandReader::State::kIdle;
    // A read under way on the connection prepared on (the usual call)
    // needs no more checks; Ready raises for any other.
    const Long statement = starts ? in.ReadyToRun()
                           : connection.Handle() == in.connection_handle
                               ? in.statement
                               : in.Ready();
    std::span<const sqlite3vb_value> values;
    if (starts) {
      connection.SettleOwed(kSource);
      reader.row.resize(static_cast<size_t>(
          std::max<Long>(ColumnsOf(reader.engine, statement), 0)));
      values = in.slots.Pending();
    }
    Long columns = 0;
    int64_t changes = 0;
    String error;
    const int32_t rc = reader.engine.step(statement, values, reader.row,
                                          columns, changes, error);
    if (rc != statement_reader::kRow && rc != statement_reader::kDone) {
      // The engine reset the statement; what was pending stays pending.
      reader.state = CommandReader::State::kIdle;
      Erros::RaiseEngineError(error, kSource);
    }
    if (starts) in.slots.MarkSent();
    if (rc == statement_reader::kDone) {
      reader.state = CommandReader::State::kEnded;
      reader.columns = 0;
      in.changes =
          static_cast<Long>(std::clamp<int64_t>(changes, INT32_MIN, INT32_MAX));
      in.rowid = in.engine.last_insert_rowid64(in.connection_handle);
      in.has_rowid = true;
      return kFalse;
    }
    reader.state = CommandReader::State::kRow;
    reader.columns = std::min(columns, static_cast<Long>(reader.row.size()));
    return kTrue;
  });
}

Variant command::Column(const Variant& Index) const {
  CommandInternals& in = *mobj_Internals;
  // Every check and the name look-up, for any call the usual one below does
  // not answer; out of line, so the usual call keeps a small frame.
  const auto any = [&]() __attribute__((noinline)) {
    return RaisingOutOfMemory([&] {
      if (in.statement == 0) in.Ready();  // raises -9994
      // The row's texts live with the statement: a connection closed or
      // reopened since released them, and the lock keeps another thread
      // from closing it while they are read.
      std::lock_guard<platform::RecursiveLock> entered(in.connection->lock);
      if (in.connection->Handle() != in.connection_handle) in.Ready();
      const Long statement = in.statement;
      CommandReader* reader = in.reader.get();
      if (reader == nullptr || reader->state != CommandReader::State::kRow) {
        RaiseNoRow();
      }
      const Long columns = reader->columns;
      Long position = 0;
      switch (Index.Type()) {
        case VarType::kLong:
          position = Index.AsLong();
          break;
        case VarType::kString: {
          if (!reader->names) {
            auto names = std::make_unique<ColumnIndex>();
            String name;
            for (Long c = 0; c < columns; ++c) {
              if (!reader->engine.column_name(statement, c, name)) {
                Erros::RaiseOutOfRange(kSource);
              }
              // Two columns of one name raise 457, as a resultset's index.
              names->Add(name, c + 1);
            }
            reader->names = std::move(names);
          }
          position = reader->names->Item(Index.AsString());
          break;
        }
        case VarType::kInteger:
        case VarType::kByte:
        case VarType::kSingle:
        case VarType::kDouble:
        case VarType::kCurrency:
        case VarType::kLongLong:
        case VarType::kULongLong:
        case VarType::kDecimal:
          position = ToLong(Index);
          break;
        default:
          RaiseOwn(PlatformError::kTypeMismatch);
      }
      if (position < 1 || position > columns) Erros::RaiseOutOfRange(kSource);
      return CellOf(reader->row[static_cast<size_t>(position - 1)]);
    });
  };
  // The usual calls: a Long position, or a name once the run's names are
  // indexed, in range of the current row, on the connection the command was
  // prepared on. The same checks as above, in as few instructions as they
  // take; anything else goes the long way.
  const VarType kind = Index.Type();
  if (in.statement != 0 &&
      (kind == VarType::kLong || kind == VarType::kString)) {
    Connection& connection = *in.connection;
    std::lock_guard<platform::RecursiveLock> entered(connection.lock);
    const CommandReader* reader = in.reader.get();
    if (connection.Handle() == in.connection_handle && reader != nullptr &&
        reader->state == CommandReader::State::kRow &&
        (kind == VarType::kLong || reader->names)) {
      const Long position = kind == VarType::kLong
                                ? Index.AsLong()
                                : reader->names->Item(Index.AsString());
      if (position >= 1 && position <= reader->columns) {
        return RaisingOutOfMemory([&] {
          return RowCell(reader->row[static_cast<size_t>(position - 1)]);
        });
      }
    }
  }
  return any();
}

Long command::ColumnCount() const {
  CommandInternals& in = *mobj_Internals;
  return Erros::WithHandler([&] {
    const Long statement = in.Ready();
    return ColumnsOf(in.TheReader().engine, statement);
  });
}

String command::ColumnName(Long Position) const {
  CommandInternals& in = *mobj_Internals;
  return Erros::WithHandler([&] {
    const Long statement = in.Ready();
    CommandReader& reader = in.TheReader();
    String name;
    if (Position < 1 || Position > ColumnsOf(reader.engine, statement) ||
        !reader.engine.column_name(statement, Position - 1, name)) {
      Erros::RaiseOutOfRange(kSource);
    }
    return name;
  });
}

String command::ColumnType(Long Position) const {
  CommandInternals& in = *mobj_Internals;
  return Erros::WithHandler([&] {
    const Long statement = in.Ready();
    CommandReader& reader = in.TheReader();
    String type;
    if (Position < 1 || Position > ColumnsOf(reader.engine, statement) ||
        !reader.engine.column_decltype(statement, Position - 1, type)) {
      Erros::RaiseOutOfRange(kSource);
    }
    return type;
  });
}

void command::Reset() {
  CommandInternals& in = *mobj_Internals;
  Erros::WithHandler([&] {
    in.Ready();
    in.EndRead();
    return kTrue;
  });
}

Variant command::ExecuteArray(Boolean WithHeader) {
  CommandInternals& in = *mobj_Internals;
  return Erros::WithHandler(
      [&] {
        if (in.statement == 0) in.Ready();  // raises -9994
        Connection& connection = *in.connection;
        std::lock_guard<platform::RecursiveLock> entered(connection.lock);
        const Long statement = in.ReadyToRun();
        connection.SettleOwed(kSource);
        CommandReader& reader = in.TheReader();
        const Long columns = ColumnsOf(reader.engine, statement);
        const size_t width = static_cast<size_t>(columns);
        CellBlocks cells;
        int64_t rows = 0;
        if (WithHeader != kFalse) {
          String name;
          for (Long c = 0; c < columns; ++c) {
            if (!reader.engine.column_name(statement, c, name)) {
              Erros::RaiseOutOfRange(kSource);
            }
            cells.Push(Variant::String(name));
          }
          rows = 1;
        }
        reader.row.resize(width);
        std::span<const sqlite3vb_value> values = in.slots.Pending();
        int64_t changes = 0;
        String error;
        bool sent = false;
        for (;;) {
          Long got = 0;
          const int32_t rc = reader.engine.step(statement, values, reader.row,
                                                got, changes, error);
          if (rc != statement_reader::kRow && rc != statement_reader::kDone) {
            Erros::RaiseEngineError(error, kSource);
          }
          if (!sent) {
            in.slots.MarkSent();
            sent = true;
            values = {};
          }
          if (rc == statement_reader::kDone) break;
          // The read is under way until its end: a failure below ends it.
          reader.state = CommandReader::State::kRow;
          for (size_t c = 0; c < width; ++c) cells.Push(RowCell(reader.row[c]));
          ++rows;
        }
        reader.state = CommandReader::State::kIdle;
        if (rows > INT32_MAX) RaisePlatformError(PlatformError::kOverflow);
        in.changes = static_cast<Long>(
            std::clamp<int64_t>(changes, INT32_MIN, INT32_MAX));
        in.rowid = in.engine.last_insert_rowid64(in.connection_handle);
        in.has_rowid = true;
        return Variant::Array(VariantArray::Table(static_cast<Long>(rows),
                                                  columns, cells.Gather()));
      },
      // A failure part way (memory running out) ends the read at once.
      [&] { in.EndRead(); });
}

}  // namespace quintera
