' Quickstart: a database file, a table, a batch in one transaction, a
' query walked row by row, and errors read from Err.
'
'   cscript //nologo quickstart.vbs [folder\]
'
' The database quickstart.db is made in the folder given (ending in "\"),
' else in the temporary folder. Needs Quintera.dll registered.
Option Explicit

Dim fso, folder, db, rs, n, errorLine
Set fso = CreateObject("Scripting.FileSystemObject")
If WScript.Arguments.Count > 0 Then
  folder = WScript.Arguments(0)
Else
  folder = fso.GetSpecialFolder(2) & "\"
End If
If fso.FileExists(folder & "quickstart.db") Then fso.DeleteFile folder & "quickstart.db"

' A text as an SQL literal: single quotes doubled, the whole quoted.
Function Sql(text)
  Sql = "'" & Replace(text, "'", "''") & "'"
End Function

' A cell as text; Null has no text of its own.
Function Show(value)
  If IsNull(value) Then
    Show = "NULL"
  Else
    Show = CStr(value)
  End If
End Function

Set db = CreateObject("Quintera.database")
Set rs = CreateObject("Quintera.resultset")

' The folder ends in its separator; ".db" is appended to the name.
db.CreateDataBase folder, "quickstart"
WScript.Echo "open: " & (db.Handle <> 0)

db.Execute "CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT, price REAL)"

' Three inserts as one transaction: all of them or none.
db.addCommand "INSERT INTO fruit(name, price) VALUES (" & Sql("apple") & ", 1.5)"
db.addCommand "INSERT INTO fruit(name, price) VALUES (" & Sql("pear") & ", 2.25)"
db.addCommand "INSERT INTO fruit(name, price) VALUES (" & Sql("O'Brien's fig") & ", NULL)"
db.ExecuteAll
WScript.Echo "batch committed"

' n receives the number of rows.
db.Execute "SELECT id, name, price FROM fruit ORDER BY id", rs, n
WScript.Echo n & " rows, " & rs.Columns & " columns"
' The cursor stands on the header row 0 after Execute: the first EOF
' steps onto row 1.
Do While Not rs.EOF
  WScript.Echo rs.Value("id") & " | " & rs.Value("name") & " | " & Show(rs.Value("price"))
  rs.MoveNext
Loop

' One value: move onto the first data row before reading it.
db.Execute "SELECT count(*) AS n, sum(price) AS total FROM fruit", rs
rs.MoveFirst
WScript.Echo "count " & rs.Value("n") & ", total " & rs.Value("total") & " (" & TypeName(rs.Value("total")) & ")"

' Errors are raised: read them from Err.
On Error Resume Next
db.Execute "SELECT * FROM nowhere", rs
WScript.Echo "error " & Err.Number & " from " & Err.Source & ": " & Err.Description
Err.Clear
On Error GoTo 0

' A failing batch is rolled back; errorLine tells which command failed.
' A new object: the queue of db still holds the three inserts.
Dim batch
Set batch = CreateObject("Quintera.database")
batch.OpenDataBase folder & "quickstart.db"
batch.addCommand "INSERT INTO fruit(name) VALUES ('kiwi')"
batch.addCommand "INSERT INTO fruits(name) VALUES ('lime')"
On Error Resume Next
batch.ExecuteAll errorLine
WScript.Echo "batch failed at command " & errorLine & ": " & Err.Description
Err.Clear
On Error GoTo 0
batch.CloseDataBase
db.Execute "SELECT count(*) AS n FROM fruit", rs
rs.MoveFirst
WScript.Echo "still " & rs.Value("n") & " rows"

db.CloseDataBase
WScript.Echo "closed: " & (db.Handle = 0)
