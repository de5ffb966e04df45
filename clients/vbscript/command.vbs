' Prepared commands late bound from VBScript: values bound by name and
' position (a quote and SQL in a value are stored as they are), bulk rows
' from a 2-D array in one transaction, a failing row, a query into a
' resultset, and a command whose database closed.

Sub CommandExample()
  Dim db, cmd, q, rs, n, errLine, rows(1, 1), bad(2, 1)
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  db.CreateDataBase gTmp, "command"
  db.Execute "CREATE TABLE person(name TEXT, age INTEGER CHECK (age >= 0))"

  Set cmd = CreateObject("Quintera.command")
  cmd.Prepare db, "INSERT INTO person(name, age) VALUES (:name, ?2)"
  cmd.Parameter("name") = "O'Brien" : cmd.Parameter(2) = 42
  n = CLng(-1)
  cmd.Execute , n
  CheckEq "Execute: LinesAffected", n, CLng(1)
  CheckEq "Parameter read by name with its prefix", cmd.Parameter(":name"), "O'Brien"
  CheckEq "Parameter read by position", cmd.Parameter(2), 42
  CheckEq "ParameterCount", cmd.ParameterCount, CLng(2)
  CheckEq "ParameterName(2)", cmd.ParameterName(2), "?2"
  CheckEq "LastInsertRowId", cmd.LastInsertRowId, CLng(1)

  rows(0, 0) = "'); DROP TABLE person; --" : rows(0, 1) = 30
  rows(1, 0) = "Ann" : rows(1, 1) = 50
  errLine = CLng(-1) : n = CLng(-1)
  CheckEq "ExecuteRows answers True", cmd.ExecuteRows(rows, errLine, n), True
  CheckEq "ExecuteRows: LinesAffected is the total", n, CLng(2)
  CheckEq "ExecuteRows success leaves ErrorLine alone", errLine, CLng(-1)
  CheckEq "Changes of the rows", cmd.Changes, CLng(2)

  bad(0, 0) = "x" : bad(0, 1) = 1
  bad(1, 0) = "y" : bad(1, 1) = -1
  bad(2, 0) = "z" : bad(2, 1) = 3
  On Error Resume Next
  cmd.ExecuteRows bad, errLine, n
  CheckErr "a failing row raises the engine's error", Err.Number, Err.Source, Err.Description, _
    -9995, "command", "CHECK constraint failed: age >= 0"
  Err.Clear
  On Error GoTo 0
  CheckEq "ErrorLine is the failing row", errLine, CLng(1)
  db.Execute "SELECT count(*) AS n FROM person", rs
  rs.MoveFirst
  CheckEq "nothing of the failed rows stays", rs.Value("n"), CLng(3)

  Set q = CreateObject("Quintera.command")
  q.Prepare db, "SELECT name, age FROM person WHERE age > ? ORDER BY age"
  q.Parameter(1) = 40 : q.Execute rs
  CheckEq "query: Count", rs.Count, CLng(2)
  CheckEq "query: header row", rs.Value(0), "name"
  rs.MoveFirst
  CheckEq "query: row 1 stored verbatim", rs.Value("name"), "O'Brien"
  rs.MoveNext
  CheckEq "query: row 2", rs.Value("name"), "Ann"
  q.Execute rs
  db.Execute "SELECT name FROM person WHERE age = 30", rs
  rs.MoveFirst
  CheckEq "SQL in a value is stored as text", rs.Value("name"), "'); DROP TABLE person; --"

  db.CloseDataBase
  On Error Resume Next
  q.Execute rs
  CheckErr "a closed database asks to prepare again", Err.Number, Err.Source, Err.Description, _
    -9994, "command", "The database connection of this command was closed or reopened: call Prepare again"
  Err.Clear
  q.Parameter(5) = 1
  CheckErr "a Parameter write after the close too", Err.Number, Err.Source, Err.Description, _
    -9994, "command", "The database connection of this command was closed or reopened: call Prepare again"
  Err.Clear
  On Error GoTo 0
  db.OpenDataBase
  q.Prepare db, "SELECT ?"
  On Error Resume Next
  q.Parameter(2) = 1
  CheckErr "a position out of range raises 9", Err.Number, Err.Source, Err.Description, _
    9, "command", "Subscript out of range"
  Err.Clear
  q.Parameter("nobody") = 1
  CheckErr "an unknown name raises 5", Err.Number, Err.Source, Err.Description, _
    5, "command", "Invalid procedure call or argument"
  Err.Clear
  On Error GoTo 0
  db.CloseDataBase
End Sub

On Error Resume Next
Err.Clear : CommandExample : Survived "command example", Err.Number, Err.Source, Err.Description
On Error GoTo 0
Finish "command.vbs"
