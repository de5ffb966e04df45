' A CSV import and the ways out of a result: one row of values per call
' (ExecuteValues), rows in chunks (ExecuteRows with RowCount), the whole
' result as one array (ExecuteArray, ready for a sheet's Range.Value), and
' a streamed read one row at a time (Step and Column).
'
'   cscript //nologo csv_import.vbs [folder\]
'
' The files csv_import.csv and csv_import.db are made in the folder given
' (ending in "\"), else in the temporary folder. Needs Quintera.dll
' registered.
Option Explicit

Dim fso, folder, db, insert, q, file, line, n, total, chunk(1, 2), filled, _
    table, r, c, text
Set fso = CreateObject("Scripting.FileSystemObject")
If WScript.Arguments.Count > 0 Then
  folder = WScript.Arguments(0)
Else
  folder = fso.GetSpecialFolder(2) & "\"
End If
If fso.FileExists(folder & "csv_import.db") Then fso.DeleteFile folder & "csv_import.db"

' The file to import: a header line, then one line per sale.
Set file = fso.CreateTextFile(folder & "csv_import.csv", True)
file.WriteLine "day,item,amount"
file.WriteLine "2024-03-01,apples,12.5"
file.WriteLine "2024-03-01,pears,3"
file.WriteLine "2024-03-02,apples,7.25"
file.WriteLine "2024-03-03,plums,4"
file.WriteLine "2024-03-03,pears,1.5"
file.Close

Set db = CreateObject("Quintera.database")
db.CreateDataBase folder, "csv_import"
db.Execute "CREATE TABLE sale(day DATETIME, item TEXT, amount REAL)"
Set insert = CreateObject("Quintera.command")
insert.Prepare db, "INSERT INTO sale VALUES (?, ?, ?)"

' One call per line: Split gives the line's values as an array, bound to
' the parameters in order.
Set file = fso.OpenTextFile(folder & "csv_import.csv")
line = file.ReadLine   ' the header line
total = 0
Do Until file.AtEndOfStream
  insert.ExecuteValues Split(file.ReadLine, ","), , n
  total = total + n
Loop
file.Close
WScript.Echo "ExecuteValues: " & total & " lines"

' The same file in chunks of two rows, each chunk one call (and one
' transaction); the last chunk is only partly filled, so RowCount says how
' many of its rows to run.
db.Execute "DELETE FROM sale"
Set file = fso.OpenTextFile(folder & "csv_import.csv")
line = file.ReadLine   ' the header line
total = 0 : filled = 0
Do Until file.AtEndOfStream
  line = Split(file.ReadLine, ",")
  For c = 0 To 2 : chunk(filled, c) = line(c) : Next
  filled = filled + 1
  If filled = 2 Or file.AtEndOfStream Then
    insert.ExecuteRows chunk, , n, filled
    total = total + n
    filled = 0
  End If
Loop
file.Close
WScript.Echo "ExecuteRows: " & total & " lines"

' The whole result as one array: row 0 the column names.
Set q = CreateObject("Quintera.command")
q.Prepare db, "SELECT item, sum(amount) AS total FROM sale GROUP BY item ORDER BY item"
table = q.ExecuteArray()
For r = 0 To UBound(table, 1)
  WScript.Echo "  " & table(r, 0) & " | " & table(r, 1)
Next

' A streamed read: one row at a time, whatever the size of the result.
q.Prepare db, "SELECT day, item FROM sale WHERE amount > ? ORDER BY rowid"
q.Parameter(1) = 4
WScript.Echo q.ColumnName(1) & " is declared " & q.ColumnType(1)
Do While q.Step()
  WScript.Echo "  " & q.Column("day") & " " & q.Column(2)
Loop
db.CloseDataBase
