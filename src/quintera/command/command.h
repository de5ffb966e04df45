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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quintera/common/export.h"
#include "quintera/common/object.h"
#include "quintera/common/result_target.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/database/database.h"

// The engine library's form of a bound value (sqlite3vb.h), used only
// inside the class.
struct sqlite3vb_value;

namespace quintera {

class sqlite;
class Connection;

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
  // The statement handle, or raises -9994 when there is none or its
  // connection is gone (closed or reopened: the engine released the
  // statement with it).
  Long Ready() const;
  // Ready, for the command's other source files.
  Long ReadyStatement() const;
  // The position (1-based) `Index` names, or raises 9, 5 or 13.
  Long PositionOf(const Variant& Index) const;
  // PositionOf for an index that is no Long in range.
  Long PositionOfOther(const Variant& Index) const;
  // A value in the engine's form (UTF-8 texts), for the kinds the engine
  // does not take as they are and for ExecuteRows' rows.
  struct Binding;
  // The engine's form of `value` into `out`, or raises 13 for a kind that
  // has no binding (6 for a Date beyond the calendar); `out` is then
  // unspecified.
  static void Convert(const Variant& value, Binding& out);
  // The engine's view of `b` in `v`.
  static void EngineView(const Binding& b, sqlite3vb_value& v);
  // The engine's view of `bindings` in `values` (which it resizes).
  static void Fill(const std::vector<Binding>& bindings,
                   std::vector<sqlite3vb_value>& values);
  // The value of Parameter at `at` (0-based).
  Variant KeptValue(size_t at) const;
  // Makes every value pending (the engine's view of each in
  // mobj_Pending), as after ExecuteRows bound rows of its own.
  void SetAllPending() noexcept;
  // mobj_Pending in mobj_Values (sized alike), the values of the kinds that
  // the engine does not take as they are converted (mobj_Bindings).
  void ConvertPending();
  // Marks every value as held by the statement. Never throws.
  void Sent() noexcept;
  // Sent, for the command's other source files.
  void SentFromElsewhere() noexcept;
  // Binds every value of Parameter in one engine call, converted to the
  // engine's form; -9995 when the engine refuses them.
  void BindAll(Long statement);
  // Execute with a resultset: binds what is pending, runs the statement
  // and hands `table` its rows.
  void RunInto(Long statement, ResultTarget& table, int64_t& changes,
               int64_t& lines, int64_t& rowid);
  // Finalizes the statement and forgets it and its values. Never throws.
  void ReleaseStatement() noexcept;
  // Rolls back ExecuteRows' rows after a failure, on `connection` (locked):
  // its own transaction (`own`) or its savepoint. A rollback that does not
  // run is owed to the connection. Returns true when the engine had
  // already ended the caller's transaction.
  bool RollBackRows(Connection& connection, bool own) noexcept;

  // The statement's handle for a member that runs it (Ready, under the
  // connection's rules for running SQL), the read under way ended first.
  Long ReadyToRun();
  // Execute's work on `statement`, raising what fails (no handler of its
  // own). REQUIRES: the connection's lock is held and nothing is owed.
  void RunOnce(Long statement, ResultTarget* lrs_Table,
               Long* llng_LinesAffected);
  // Keeps the UTF-8 `text` as the value of parameter `at` (0-based), a
  // String to Parameter's read, to be sent with the next run as it is
  // (for the UTF-8 members, command_text.cpp). REQUIRES: `text` is
  // well-formed UTF-8 and its size fits the engine's view (32 bits).
  void KeepText(size_t at, std::string_view text);
  // Keeps the number `view` (the engine's view of a value of the kind
  // `kind`, one the command keeps as its view alone) as the value of
  // parameter `at`. Never throws.
  void KeepNumber(size_t at, VarType kind,
                  const sqlite3vb_value& view) noexcept;
  // The parameter (0-based) `Index` names, for the members that take
  // their value without a Variant; raises as PositionOf does.
  size_t SlotOf(const Variant& Index) const;
  // Whether parameter `at` holds a text kept by KeepText.
  bool KeptAsText(size_t at) const noexcept;
  // Keeps `Value` as the value of parameter `at` (0-based), to be sent with
  // the next run. REQUIRES: ViewOf(Value) and Convert(Value) accept it.
  void Keep(size_t at, const Variant& Value);
  // Raises what binding `Value` would raise (13; 6 for a Date beyond the
  // calendar), else nothing.
  void CheckBindable(const Variant& Value);
  // The engine's view of what the next run sends (mobj_Pending, or the
  // values converted into mobj_Values); Sent() once the engine took it.
  std::span<const sqlite3vb_value> PendingValues();

  // The array `rows` holds for ExecuteRows: itself, or a script's array of
  // arrays read into `holder` as rows x parameters (9 when its rows differ
  // in length); 13 for anything else.
  static const VariantArray& RowsArray(const Variant& rows, Variant& holder);
  // The array `values` holds for ExecuteValues: itself, or a script's array
  // (or the array a script's VBArray wraps) read into `holder`; 13 for
  // anything else.
  static const VariantArray& ValuesArray(const Variant& values,
                                         Variant& holder);

  // The reader's state (command_reader.cpp), made on its first use.
  struct Reader;
  struct ReaderDeleter {
    void operator()(Reader* reader) const noexcept;
  };
  // Ends the read under way, if any (resets the statement); forgets the
  // column names read. Never throws.
  void EndRead() noexcept;
  Reader& TheReader() const;

  std::unique_ptr<sqlite> mobj_Engine;
  mutable std::unique_ptr<Reader, ReaderDeleter> mobj_Reader;
  // The connection of the database last given to Prepare.
  std::shared_ptr<Connection> mobj_Connection;
  Long mlng_Connection = 0;  // its handle at Prepare
  Long mlng_Statement = 0;
  String mstr_Command;
  std::vector<String> mstr_Names;  // per position, prefix included
  Long mlng_Count = 0;             // their number
  // The values of Parameter, kept as written: each is converted to the
  // engine's form only when the statement runs. Per position the kind last
  // written; an Empty, Null, Integer, Long, Byte, Boolean or Double is kept
  // as its engine view in mobj_Numbers alone (its mvar_Values entry holds
  // no text or array then), so writing a number copies no Variant. A text
  // kept as UTF-8 (KeepText) is a String kind whose mvar_Values entry is
  // Empty, its bytes in mobj_Bindings.
  std::vector<Variant> mvar_Values;
  std::vector<VarType> mvar_Kinds;
  std::vector<sqlite3vb_value> mobj_Numbers;
  // Per position, what the next run sends: SQLITE3VB_VALUE_KEEP while the
  // statement holds the value of mvar_Values, else the engine's view of
  // the value written since (or replaced by a row of ExecuteRows), texts
  // pointing into mvar_Values.
  std::vector<sqlite3vb_value> mobj_Pending;
  // Whether an entry of mobj_Pending may be one converted when it runs.
  bool mbln_Convert = false;
  std::vector<Binding> mobj_Bindings;  // per position: converted values
  std::vector<Binding> mobj_Row;       // ExecuteRows' rows, reused
  std::unique_ptr<Binding> mobj_Scratch;
  std::vector<sqlite3vb_value> mobj_Values;  // what the engine last got
  Long mlng_Changes = 0;
  // The last inserted rowid after the last successful run, when there was
  // one (LastInsertRowId types it when it is read).
  int64_t mlng_RowId = 0;
  bool mbln_HasRowId = false;
};

}  // namespace quintera

#endif  // QUINTERA_COMMAND_COMMAND_H_
