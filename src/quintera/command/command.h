// Class command: one prepared SQL statement on a database's connection,
// with parameters. Values are bound, never pasted into the SQL text, so any
// text a user gives is stored as it is; the statement is compiled once and
// run as often as wanted (Execute), or once per row of a two-dimensional
// array inside one transaction (ExecuteRows).
//
// The methods and the reads of ParameterCount and ParameterName run under
// a handler as database's members do (the Parameter read and write, called
// once per value, raise without one; Execute, called once per row, keeps
// what fails as a handler does but arms none before it runs): what is
// raised inside reaches the caller unchanged, and errors the command
// raises itself have Source "command":
//   -9994  not prepared, or prepared on a connection that has since been
//          closed or reopened (prepare again)
//   -9993  the text holds no statement, or more than one
//   -9995  the engine's failure, with its text
//   -9992  the reader has no current row (Column before Step, or after
//          Step gave False), or Step after the read ended
//   9      a parameter or column position out of range, or an array of
//          the wrong shape, layout or row count
//   5      a parameter or column name the statement does not have
//   457    a column name two columns share
//   13     a value or index of a kind that cannot be bound or used
//   424    Prepare without a database object
// A refused parameter write changes nothing: the bound values stay as they
// were. Memory running out raises out of memory (7).
//
// Lifetime: a command shares its database's connection (not the database
// object), so the connection stays open as long as the command, whatever
// becomes of the database object: any database will do, on the stack
// too. When that database closes or reopens its connection, the engine
// releases the statement with the connection; the command notices at its
// next use and raises -9994.
//
// Threads: Prepare, Execute, ExecuteRows and ClearParameters take the
// connection's one lock (see database): one of them called while another
// thread runs SQL on the same connection waits for it, so the rows of an
// ExecuteRows never share its transaction with another thread's statement.
// Use one command object from one thread at a time.
//
// A rollback the engine could not run (memory short on a failure road) is
// owed to the connection and run before the next statement anyone runs on
// it, so nothing reported done later is undone by it.
#ifndef QUINTERA_COMMAND_COMMAND_H_
#define QUINTERA_COMMAND_COMMAND_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "quintera/common/export.h"
#include "quintera/common/object.h"
#include "quintera/common/result_target.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/database/database.h"

namespace quintera {

struct CommandInternals;

class QUINTERA_API command : public Object {
 public:
  command();
  // Releases the statement. Never throws.
  ~command() override;

  // Compiles `lstr_Command`, which must hold exactly one statement, on the
  // open connection of `lobj_Database` (a database closed at the time
  // raises -9994) and shares that connection from then on. The previous
  // statement, if any, is released and its bound values dropped, also
  // when the new text fails to compile (the command is then not prepared).
  void Prepare(database* lobj_Database, StringView lstr_Command);

  // The value bound to parameter `Index`: a position (a number, 1 for the
  // first) or a name with or without its prefix (":a", "@a", "$a" or "a";
  // letter case counts). Empty when nothing is bound. Position out of
  // range: 9; unknown name: 5; an index of another kind: 13.
  Variant Parameter(const Variant& Index) const;

  // Binds `Value` to parameter `Index` (as above): Empty and Null bind
  // NULL; Integer, Long and Byte bind INTEGER; Single and Double REAL;
  // Currency INTEGER when integral, else REAL when a double holds it
  // exactly, else its exact decimal text; LongLong INTEGER; ULongLong and
  // Decimal INTEGER when integral and within the 64-bit signed range, else
  // REAL when a double holds them exactly, else their exact decimal text;
  // Boolean -1 or 0; Date its text
  // "yyyy-mm-dd hh:mm:ss"; String TEXT (NUL characters included); a Byte
  // array a BLOB. Any other kind raises 13. The value stays bound until
  // written again or ClearParameters.
  void Parameter(const Variant& Index, const Variant& Value);

  // Binds NULL to every parameter; Parameter reads Empty afterwards.
  void ClearParameters();

  // The statement's parameter count (its largest position).
  Long ParameterCount() const;

  // The name of parameter `Position` with its prefix (":a", "?2"); "" for a
  // nameless "?". Out of range: 9.
  String ParameterName(Long Position) const;

  // The text last given to Prepare ("" before any).
  String CommandText() const;

  // Rows changed by the most recent Execute, or by all rows of the most
  // recent ExecuteRows; 0 before any.
  Long Changes() const;

  // The connection's last inserted rowid after the most recent successful
  // Execute or ExecuteRows: Long when it fits, else Double when a double
  // holds it exactly, else its decimal text. Empty before any.
  Variant LastInsertRowId() const;

  // Runs the statement with the bound values. A given `lrs_Table` is loaded
  // exactly as database::Execute loads it (row 0 the column names, also
  // when no row comes back; its own errors reach the caller); the engine's
  // failure raises -9995 after the rows read before it were loaded. On
  // success *llng_LinesAffected receives the number of rows for a
  // statement that returns columns, else the rows it changed; on failure
  // it is not written. The bound values stay.
  Boolean Execute(ResultTarget* lrs_Table = nullptr,
                  Long* llng_LinesAffected = nullptr);

  // Runs the statement once per row of the two-dimensional array `rows`,
  // its column k (counted from the lower bound) bound to parameter k + 1;
  // the array must have exactly ParameterCount columns, else 9 (13 when
  // `rows` is no array). All rows run inside one transaction of the
  // command's own (BEGIN ... COMMIT), or inside the caller's open
  // transaction under a savepoint, so the rows are applied all or none
  // either way and the caller's transaction stays open. At the first
  // failure *llng_ErrorLine receives that row's index (the row after the last
  // one run when the COMMIT fails), nothing after it runs, the rows are rolled
  // back and the error is raised (a value that cannot be bound raises its own
  // error). When the engine itself ended the caller's transaction on that
  // failure (a full disk or memory running out can), the error's
  // Description ends with a sentence saying so. On success
  // *llng_LinesAffected receives the rows changed in all. An array without
  // rows does nothing; one with rows and no columns (a statement without
  // parameters) runs the statement once per row. The values bound by
  // Parameter are bound again afterwards.
  //
  // `RowCount` runs only the first RowCount rows (0 to the array's row
  // count, else 9); omitted, every row runs. `Layout` 0 (the default)
  // reads the array as rows x parameters, 1 as parameters x rows (the
  // layout of a GetRows array: dimension 1 the parameters, dimension 2 the
  // rows); any other value raises 9. ErrorLine counts rows from the lower
  // bound of the rows' dimension in either layout. A script's array of
  // arrays (each inner array one row, counted from 0) is taken as rows x
  // parameters.
  Boolean ExecuteRows(const Variant& rows, Long* llng_ErrorLine = nullptr,
                      Long* llng_LinesAffected = nullptr,
                      std::optional<Long> RowCount = std::nullopt,
                      Long Layout = 0);

  // Binds the one-dimensional array `Values` (any lower bound, or a
  // script's array) to parameters 1..n in order, each converted as the
  // Parameter write converts it, then runs the statement as Execute does
  // (the same outputs, the same errors). The array must have exactly
  // ParameterCount elements, else 9; a value of a kind that cannot be
  // bound raises 13; no array at all raises 13. A refused call binds
  // nothing and runs nothing. The values stay bound afterwards, as
  // Parameter writes do.
  Boolean ExecuteValues(const Variant& Values,
                        ResultTarget* lrs_Table = nullptr,
                        Long* llng_LinesAffected = nullptr);

  // Runs the statement with the bound values and returns its whole result
  // as one two-dimensional array of Variant, rows x columns, lower bounds
  // 0: with `WithHeader` row 0 holds the column names and the data rows
  // follow from row 1, else the data rows start at row 0. Cells are typed
  // as the resultset types them. A statement that returns no columns gives
  // an array of no columns (and, without the header, no rows either). The
  // engine's failure raises -9995 and returns nothing. Changes and
  // LastInsertRowId are updated as by Execute. The result is built while
  // the rows are read: at the peak the command holds the array and no
  // other copy of the result.
  Variant ExecuteArray(Boolean WithHeader = kTrue);

  // The forward-only reader. Step runs the statement with the bound values
  // on its first call and moves one row on with each later call: True while
  // a row is current, False after the last row. After False (or after a
  // failure) Step raises -9992 until the statement runs again (Reset, or
  // any run of the command). The reader holds one row at a time, however
  // long the result. Execute, ExecuteRows, ExecuteValues, ExecuteArray,
  // Prepare and ClearParameters end a read that is under way first, so a
  // half-read result never keeps its read open past the next of those.
  Boolean Step();

  // The current row's cell in column `Index`: a position from 1, or a
  // column name in any letter case (5 when no column has it; 457 when two
  // columns share it, as the resultset's lookup raises). A position out of
  // range raises 9, an index of another kind 13, and no current row (before
  // Step, or after Step gave False) -9992. Typed as ExecuteArray's cells.
  Variant Column(const Variant& Index) const;

  // The number of columns of the statement's rows (0 for a statement that
  // returns none); readable before Step.
  Long ColumnCount() const;

  // The name of column `Position` (from 1), and the type its table's
  // definition declares it with ("" for an expression or a column declared
  // without a type). Out of range: 9. Readable before Step.
  String ColumnName(Long Position) const;
  String ColumnType(Long Position) const;

  // Ends the read under way, if any, so the next Step runs the statement
  // again from its first row. The bound values stay.
  void Reset();

  // UTF-8 forms for C++ callers (`cmd.Parameter(":name", "Zoë")`). A text
  // is taken as the UTF-16 members take its UTF-16 form (a malformed UTF-8
  // sequence becomes U+FFFD, as everywhere in the C++ API): the same
  // result, the same errors, and a name index is always a name. A text
  // value binds TEXT as the String of that text binds it, and Parameter
  // reads it back as that String; it is kept as UTF-8 and reaches the
  // engine without passing through UTF-16.
  void Prepare(database* lobj_Database, std::string_view lstr_Command);
  Variant Parameter(std::string_view Index) const;
  void Parameter(std::string_view Index, const Variant& Value);
  void Parameter(const Variant& Index, std::string_view Value);
  void Parameter(std::string_view Index, std::string_view Value);

  // Numbers for C++ callers, without a Variant: ParameterInteger binds
  // `Value` as Parameter binds a Long holding it (a LongLong beyond the
  // Long range), ParameterReal as it binds a Double. Index and errors as
  // Parameter's.
  void ParameterInteger(const Variant& Index, int64_t Value);
  void ParameterReal(const Variant& Index, double Value);

 private:
  // The statement and its connection, the parameters' values, the read
  // under way and the outcome of the last run (command_internals.h). Made
  // with the object and kept for its life.
  std::unique_ptr<CommandInternals> mobj_Internals;
};

}  // namespace quintera

#endif  // QUINTERA_COMMAND_COMMAND_H_
