' Rows and results the way scripts hold them, late bound from VBScript: a
' CSV import one line per ExecuteValues call and in chunks of ExecuteRows
' with RowCount, a GetRows-layout array, ExecuteArray's array handed to a
' caller, and a streamed read with Step and Column.

' A caller that takes a whole result, as a sheet's Range.Value does: the
' number of cells and the last row's first cell.
Function TakeTable(table)
  TakeTable = (UBound(table, 1) + 1) * (UBound(table, 2) + 1) & ":" & table(UBound(table, 1), 0)
End Function

Sub RowsExample()
  Dim db, ins, q, f, i, n, total, chunk(3, 2), filled, parts, byCols(2, 1), table, errLine, sum
  Set db = CreateObject("Quintera.database")
  db.CreateDataBase gTmp, "rows"
  db.Execute "CREATE TABLE sale(day DATETIME, item TEXT, amount REAL)"

  ' A CSV file of 10 lines.
  Set f = gFso.CreateTextFile(gTmp & "sales.csv", True)
  For i = 1 To 10
    f.WriteLine "2024-01-" & Right("0" & i, 2) & ",item " & i & "," & i & ".5"
  Next
  f.Close

  Set ins = CreateObject("Quintera.command")
  ins.Prepare db, "INSERT INTO sale VALUES (?, ?, ?)"
  Set f = gFso.OpenTextFile(gTmp & "sales.csv")
  total = CLng(0)
  Do Until f.AtEndOfStream
    n = CLng(-1)
    ins.ExecuteValues Split(f.ReadLine, ","), , n
    total = total + n
  Loop
  f.Close
  CheckEq "ExecuteValues: one row per line", total, CLng(10)
  CheckEq "ExecuteValues: the values stay bound", ins.Parameter(2), "item 10"

  ' The same file in chunks of four rows; the last chunk holds two.
  db.Execute "DELETE FROM sale"
  Set f = gFso.OpenTextFile(gTmp & "sales.csv")
  total = CLng(0) : filled = 0
  Do Until f.AtEndOfStream
    parts = Split(f.ReadLine, ",")
    For i = 0 To 2 : chunk(filled, i) = parts(i) : Next
    filled = filled + 1
    If filled = 4 Or f.AtEndOfStream Then
      n = CLng(-1)
      ins.ExecuteRows chunk, , n, filled
      total = total + n
      filled = 0
    End If
  Loop
  f.Close
  CheckEq "ExecuteRows with RowCount: every line once", total, CLng(10)
  Set q = CreateObject("Quintera.command")
  q.Prepare db, "SELECT count(*), sum(amount) FROM sale"
  table = q.ExecuteArray(False)
  CheckEq "the chunks hold the file's rows", table(0, 0), CLng(10)
  CheckEq "and their amounts", table(0, 1), CDbl(60)

  On Error Resume Next
  ins.ExecuteRows chunk, , , 5
  CheckErr "a RowCount beyond the array's rows raises 9", Err.Number, Err.Source, Err.Description, _
    9, "command", "Subscript out of range"
  Err.Clear
  ins.ExecuteValues Array(1, 2)
  CheckErr "ExecuteValues with too few values raises 9", Err.Number, Err.Source, Err.Description, _
    9, "command", "Subscript out of range"
  Err.Clear
  On Error GoTo 0

  ' GetRows' layout: parameters x rows.
  byCols(0, 0) = "2024-02-01" : byCols(0, 1) = "2024-02-02"
  byCols(1, 0) = "fig"        : byCols(1, 1) = "kiwi"
  byCols(2, 0) = 1            : byCols(2, 1) = 2
  n = CLng(-1) : errLine = CLng(-1)
  ins.ExecuteRows byCols, errLine, n, , 1
  CheckEq "ExecuteRows with Layout 1: both rows", n, CLng(2)
  q.Prepare db, "SELECT item FROM sale WHERE day >= '2024-02' ORDER BY rowid"
  table = q.ExecuteArray()
  CheckEq "ExecuteArray: lower bounds 0", LBound(table, 1) & LBound(table, 2), "00"
  CheckEq "ExecuteArray: row 0 the column names", table(0, 0), "item"
  CheckEq "ExecuteArray: GetRows-layout rows in order", table(1, 0) & "," & table(2, 0), "fig,kiwi"
  q.Prepare db, "SELECT day, item, amount FROM sale ORDER BY rowid"
  CheckEq "ExecuteArray handed to a caller", TakeTable(q.ExecuteArray()), "39:2024-02-02"

  ' A streamed read.
  CheckEq "ColumnType", q.ColumnType(1) & "/" & q.ColumnType(3), "DATETIME/REAL"
  n = 0 : sum = 0
  Do While q.Step()
    n = n + 1
    sum = sum + q.Column("amount")
  Loop
  CheckEq "Step reads every row", n, 12
  CheckEq "Column by name", sum, CDbl(63)
  On Error Resume Next
  q.Step
  CheckErr "Step after the end raises -9992", Err.Number, Err.Source, Err.Description, _
    -9992, "command", "The read has ended: call Reset or run the command again before Step"
  Err.Clear
  On Error GoTo 0
  q.Reset
  CheckEq "after Reset Step starts over", q.Step(), True
  CheckEq "the first row again", q.Column(2), "item 1"
  db.CloseDataBase
End Sub

On Error Resume Next
Err.Clear : RowsExample : Survived "rows example", Err.Number, Err.Source, Err.Description
On Error GoTo 0
Finish "rows.vbs"
