' Prepared commands: values bound as parameters (never pasted into the SQL),
' many rows through one statement, and a query with a parameter.
'
'   cscript //nologo command.vbs [folder\]
'
' The database command.db is made in the folder given (ending in "\"),
' else in the temporary folder. Needs Quintera.dll registered.
Option Explicit

Dim fso, folder, db, cmd, q, rs, n, rows(2, 1), errorLine
Set fso = CreateObject("Scripting.FileSystemObject")
If WScript.Arguments.Count > 0 Then
  folder = WScript.Arguments(0)
Else
  folder = fso.GetSpecialFolder(2) & "\"
End If
If fso.FileExists(folder & "command.db") Then fso.DeleteFile folder & "command.db"

Set db = CreateObject("Quintera.database")
db.CreateDataBase folder, "command"
db.Execute "CREATE TABLE person(name TEXT, age INTEGER)"

' Parameters by name (":name") or by position ("?2"). Any text is stored as
' given: quotes need no doubling and cannot change the statement.
Set cmd = CreateObject("Quintera.command")
cmd.Prepare db, "INSERT INTO person(name, age) VALUES (:name, ?2)"
WScript.Echo cmd.ParameterCount & " parameters: " & cmd.ParameterName(1) & " " & cmd.ParameterName(2)
cmd.Parameter("name") = "O'Brien" : cmd.Parameter(2) = 42
cmd.Execute , n
WScript.Echo "inserted " & n
cmd.Parameter("name") = "'); DROP TABLE person; --"
cmd.Execute
WScript.Echo "rowid " & cmd.LastInsertRowId

' Many rows at once: column k of each row goes to parameter k, all rows in
' one transaction.
rows(0, 0) = "Ann" : rows(0, 1) = 31
rows(1, 0) = "Bo"  : rows(1, 1) = 57
rows(2, 0) = "Cy"  : rows(2, 1) = Null
cmd.ExecuteRows rows, errorLine, n
WScript.Echo "rows inserted " & n

' A query with a parameter loads a resultset as db.Execute does.
Set rs = CreateObject("Quintera.resultset")
Set q = CreateObject("Quintera.command")
q.Prepare db, "SELECT name, age FROM person WHERE age > ? ORDER BY rowid"
q.Parameter(1) = 40
q.Execute rs, n
WScript.Echo n & " older than 40:"
Do While Not rs.EOF
  WScript.Echo "  " & rs.Value("name") & " | " & rs.Value("age")
  rs.MoveNext
Loop

' A command lives on its database's connection: after that is closed or
' reopened, Prepare again.
db.CloseDataBase
db.OpenDataBase folder & "command.db"
On Error Resume Next
q.Execute rs
WScript.Echo "error " & Err.Number & " from " & Err.Source
Err.Clear
On Error GoTo 0
q.Prepare db, "SELECT count(*) AS n FROM person"
q.Execute rs
rs.MoveFirst
WScript.Echo "still " & rs.Value("n") & " people"
db.CloseDataBase
