// Class resultset: the rows of one query as a table of cells, a column
// index by header name, and a row cursor.
//
// Row 0 of the table holds the column names; for a table whose rows start
// at 0 the data rows are 1 to Count. No member arms an error handler: every
// error, its own or the platform's, reaches the caller unchanged as a
// RaisedError; memory running out inside any member raises out of memory
// (7), never std::bad_alloc.
//
// States: Empty (fresh: no table, no index, cursor, Count and Columns 0);
// Loaded (after a completed load); Partly loaded (after a load whose index
// build failed: the new table and the index built so far, RowNumber, Count
// and Columns as they were before that load).
//
// Threads: a resultset is not safe for concurrent use, reads included (the
// cursor moves under Eof and hasNext). Call one object from one thread at a
// time, and not while a database's Execute on another thread loads it. The
// component module serializes the calls its late-bound clients make on one
// object; C++ callers arrange it themselves. Errors are recorded per
// thread: the pending error record a raise leaves belongs to the thread
// that made the call.
#ifndef QUINTERA_RESULTSET_RESULTSET_H_
#define QUINTERA_RESULTSET_RESULTSET_H_

#include <memory>
#include <string>
#include <string_view>

#include "quintera/common/cell_table.h"
#include "quintera/common/export.h"
#include "quintera/common/result_target.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"

namespace quintera {

class QUINTERA_API resultset : public ResultTarget {
 public:
  // Out of line, as is the destructor: the internals are a type this
  // header only declares. Memory running out raises out of memory (7).
  resultset();
  ~resultset() override;

  // Installs a deep copy of the table in `value` and rebuilds the column
  // index from row 0: one entry per column, keyed by the header cell
  // (text upper-cased, other kinds in their text form, Empty and Null as
  // empty text) with the column number as item. A value that is not an
  // array of Variant (Empty, a scalar, an array of text or numbers) raises
  // type mismatch (13) and changes nothing. An array value that holds no
  // array leaves the resultset without a table.
  // On success the cursor goes to the lower bound of dimension 1 (the header
  // row 0 for a table whose rows start at 0), Count to the upper bound of
  // dimension 1 and Columns to the number of columns. When the index build
  // fails the new table and the index built so far are kept, RowNumber,
  // Count and Columns keep their old values, and the error is raised:
  // subscript out of range (9) without a table, with other than two
  // dimensions or without a row 0 (the latter two only when the table has
  // columns); duplicate key (457) for two headers with the same upper-cased
  // text; type mismatch (13) for a header that has no text form (object,
  // array); overflow (6) when the column numbers end at the largest Long.
  // The caller's array plays no part afterwards.
  void ArrayValues(const Variant& value) override;

  // As ArrayValues with an array of Variant holding `table` (which may be
  // null), keeping `table` itself instead of a copy. A table whose elements
  // are not Variant raises type mismatch and is dropped; nothing changes.
  void TakeTable(std::unique_ptr<VariantTable> table) override;

  // As TakeTable with `cells` as Variants, keeping `cells` itself: each
  // Value reads its cell from it. When row 0 equals that of the previous
  // load taken this way (and that load completed), the column index is
  // kept instead of built again, which gives the same index.
  void TakeCells(std::unique_ptr<CellTable> cells) override;

  // The cursor: the row of the table that Value reads.
  Long RowNumber() const { return mlng_RowNumber; }
  // The upper bound of dimension 1 at the last completed load (0 before).
  Long Count() const { return mlng_Count; }
  // The number of columns indexed at the last completed load (0 before).
  Long Columns() const { return mlng_Columns; }

  // Every cursor step below is overflow-tested: a step beyond the Long
  // range raises the platform's overflow error (6) and the cursor keeps its
  // value. Only MoveTo tests a range; Value tests the row when it reads.

  // True when Count is 0 or less, without moving. Otherwise True when the
  // cursor is above Count, else False; on row 0 it then runs MoveFirst (and
  // raises what MoveFirst raises), so from the header row it steps onto the
  // first data row and answers False.
  // (EOF is a macro of the C library, so the C++ name is Eof; automation
  // clients see the member as EOF.)
  Boolean Eof();
  // Advances the cursor by one, whatever the answer, and answers True when
  // the new row is at most Count.
  Boolean hasNext();
  // Moves to the lower bound of dimension 1 plus 1 (data row 1 for a table
  // whose rows start at 0). Without a table, or with a table that has no
  // dimension, raises subscript out of range (9) and keeps the cursor.
  void MoveFirst();
  // Moves back by one, with no range test (row 0 goes to -1).
  void MoveBefore();
  // Moves on by one, with no range test.
  void MoveNext();
  // Moves to Count (row 0 when Count is 0).
  void MoveLast();
  // Moves to `Index`. An `Index` below 1 or above Count raises error 9 with
  // Source "resultset" and Description "Subscript out of range" and keeps
  // the cursor.
  void MoveTo(Long Index);

  // A copy of the cell at the cursor row and the column given by
  // `lvar_Field`. A value that passes the numeric test (numbers, Boolean,
  // Empty, digit texts) is a column number, converted to Long (overflow, 6,
  // beyond the range); any other value is converted to text (Null: invalid
  // use of Null, 94) and looked up as getIndexByName does. A cursor row or
  // column outside the table, or no table, raises subscript out of range
  // (9). Changes nothing.
  Variant Value(const Variant& lvar_Field) const;

  // The column number stored for `lstr_Name`: letter case is ignored,
  // spaces are kept and must match the header. A name that is not in the
  // index, or any name before the first load, raises the platform's
  // invalid-procedure-call error (5). Changes nothing.
  Long getIndexByName(StringView lstr_Name) const;

  // UTF-8 forms for C++ callers (`rs.Value("name")`): the text is converted
  // to UTF-16 once (a malformed UTF-8 sequence becomes U+FFFD, as
  // everywhere in the C++ API), then the UTF-16 member answers, raising
  // what it raises. Value takes the text as a String key: a name, or a
  // column number when the text passes the numeric test ("2").
  Variant Value(std::string_view lvar_Field) const;
  Long getIndexByName(std::string_view lstr_Name) const;

 private:
  // The table, the column index and the keys already resolved
  // (resultset_internals.h).
  struct Internals;

  // Reads the cell Value reads where the cells lie (resultset/value_cell.h).
  friend Variant FindValueCell(const resultset& rs, const Variant& key,
                               const CellTable*& cells, Long& row,
                               Long& column);

  // The column `lvar_Field` names, as Value reads it.
  Long ColumnOf(const Variant& lvar_Field) const;

  Long mlng_RowNumber = 0;
  Long mlng_Count = 0;
  Long mlng_Columns = 0;
  // Made with the object and kept for its life.
  std::unique_ptr<Internals> mobj_Internals;
};

}  // namespace quintera

#endif  // QUINTERA_RESULTSET_RESULTSET_H_
