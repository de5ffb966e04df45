' Idioms that avoid the common traps (docs/pitfalls.md): quoting text for
' SQL, one database object per batch, and retrying a batch that found the
' database locked.
'
'   cscript //nologo idioms.vbs [folder\]
Option Explicit

' A text as an SQL literal: single quotes doubled, the whole quoted.
Function Sql(text)
  Sql = "'" & Replace(text, "'", "''") & "'"
End Function

' Runs the texts in `commands` (an array) as one transaction on a database
' object of its own, so no earlier batch runs again; raises what the batch
' raised.
Sub RunBatch(path, commands)
  Dim batch, i
  Set batch = CreateObject("Quintera.database")
  batch.OpenDataBase path
  For i = 0 To UBound(commands)
    batch.addCommand commands(i)
  Next
  batch.ExecuteAll
  batch.CloseDataBase
End Sub

' RunBatch, tried again while another connection holds the database
' (at most 5 tries, waiting a little longer each time). Returns the error
' number of the last try: 0 when the batch was committed.
Function RunBatchWithRetry(path, commands)
  Dim attempt, number, locked
  For attempt = 1 To 5
    On Error Resume Next
    RunBatch path, commands
    number = Err.Number
    locked = (number = -9995 And Err.Description = "database is locked")
    Err.Clear
    On Error GoTo 0
    RunBatchWithRetry = number
    If Not locked Then Exit Function
    If attempt < 5 Then Pause 0.1 * attempt
  Next
End Function

' Waits `seconds`. (Wine 8's cscript has no WScript.Sleep: it then waits by
' the clock.)
Sub Pause(seconds)
  Dim start
  On Error Resume Next
  WScript.Sleep seconds * 1000
  If Err.Number = 0 Then Exit Sub
  Err.Clear
  On Error GoTo 0
  start = Timer
  Do While Timer - start < seconds And Timer >= start
  Loop
End Sub

' The first cell of the first row of a query.
Function Scalar(db, query)
  Dim rs
  Set rs = CreateObject("Quintera.resultset")
  db.Execute query, rs
  rs.MoveFirst
  Scalar = rs.Value(0)
End Function

Dim fso, folder, path, db, other
Set fso = CreateObject("Scripting.FileSystemObject")
If WScript.Arguments.Count > 0 Then
  folder = WScript.Arguments(0)
Else
  folder = fso.GetSpecialFolder(2) & "\"
End If
path = folder & "idioms.db"
If fso.FileExists(path) Then fso.DeleteFile path

Set db = CreateObject("Quintera.database")
db.OpenDataBase path
db.Execute "CREATE TABLE person(name TEXT)"

db.Execute "INSERT INTO person VALUES (" & Sql("O'Brien") & ")"
WScript.Echo "quoted: " & Scalar(db, "SELECT name FROM person")

RunBatch path, Array("INSERT INTO person VALUES ('Ana')", "INSERT INTO person VALUES ('Bo')")
RunBatch path, Array("INSERT INTO person VALUES ('Cy')")
WScript.Echo "two batches, " & Scalar(db, "SELECT count(*) FROM person") & " rows"

' Another connection writes and keeps its transaction open: a batch that
' reads first fails at once with "database is locked", every time.
Set other = CreateObject("Quintera.database")
other.OpenDataBase path
other.Execute "BEGIN IMMEDIATE"
other.Execute "INSERT INTO person VALUES ('Di')"
Dim reader
reader = Array("SELECT count(*) FROM person", "INSERT INTO person VALUES ('Ed')")
WScript.Echo "while locked: " & RunBatchWithRetry(path, reader)
other.Execute "COMMIT"
WScript.Echo "once committed: " & RunBatchWithRetry(path, reader)
WScript.Echo Scalar(db, "SELECT count(*) FROM person") & " rows"

' Loops of statements inside one transaction: one file lock, not one each.
Dim i, total
total = 0
db.Execute "BEGIN"
For i = 1 To 100
  total = total + Scalar(db, "SELECT " & CLng(i))
Next
db.Execute "COMMIT"
WScript.Echo "sum of 100 queries: " & total
db.CloseDataBase
other.CloseDataBase
