' Rows the way scripts work, timed from VBScript: a CSV import of LINES
' lines of 7 fields (each line parsed with Split, then inserted) through
' one ExecuteValues call per line against 7 Parameter writes and Execute
' per line; then a walk of every row of a ROWS-row table (4 columns, every
' cell read) through Step and Column against a resultset's hasNext and
' Value, every cell by name. ROUNDS rounds, the two variants of each part alternating within a
' round (the first of each pair changes from round to round); each timing
' is Timer's, in ms. Prints one line per timing:
'   <part> <variant> <round> <ms>
'
'   cscript //nologo rows.vbs FOLDER\ LINES ROWS ROUNDS
'
' Measured here (scripts/bench-rows.sh x64 50000 100000 5, release DLL,
' Wine 8): the import 531 ms by ExecuteValues against 1,020 ms by
' Parameter writes and Execute (10.6 against 20.4 us a line); the walk,
' every cell by name, 1,531 ms by Step and Column against 1,477 ms by
' hasNext and Value (15.3 against 14.8 us a row).
Option Explicit

Dim folder, lines, rows, rounds, fso, db, cmd, rs, i, r, csv, t, variant, _
    order, k, fields, sum, c1, c2, c3, c4
folder = WScript.Arguments(0)
lines = CLng(WScript.Arguments(1))
rows = CLng(WScript.Arguments(2))
rounds = CLng(WScript.Arguments(3))
Set fso = CreateObject("Scripting.FileSystemObject")
If fso.FileExists(folder & "rows_bench.db") Then fso.DeleteFile folder & "rows_bench.db"
Set db = CreateObject("Quintera.database")
db.CreateDataBase folder, "rows_bench"
db.Execute "CREATE TABLE sale(a, b, c, d, e, f, g)"

' The CSV lines, made before anything is timed (csv is declared without
' parentheses: Wine's VBScript faults on ReDim of a Dim x() array).
ReDim csv(lines - 1)
For i = 0 To lines - 1
  csv(i) = "2024-01-" & (i Mod 28 + 1) & ",item " & i & "," & (i Mod 100) & ".25," & _
           i & ",north,some text of a line," & (i * 7)
Next

Sub ImportValues()
  Dim j
  db.Execute "BEGIN"
  For j = 0 To lines - 1
    cmd.ExecuteValues Split(csv(j), ",")
  Next
  db.Execute "COMMIT"
End Sub

Sub ImportParameters()
  Dim j, p
  db.Execute "BEGIN"
  For j = 0 To lines - 1
    p = Split(csv(j), ",")
    cmd.Parameter(1) = p(0) : cmd.Parameter(2) = p(1) : cmd.Parameter(3) = p(2)
    cmd.Parameter(4) = p(3) : cmd.Parameter(5) = p(4) : cmd.Parameter(6) = p(5)
    cmd.Parameter(7) = p(6)
    cmd.Execute
  Next
  db.Execute "COMMIT"
End Sub

Set cmd = CreateObject("Quintera.command")
cmd.Prepare db, "INSERT INTO sale VALUES (?, ?, ?, ?, ?, ?, ?)"
For r = 1 To rounds
  For k = 0 To 1
    variant = (k + r) Mod 2
    db.Execute "DELETE FROM sale"
    t = Timer
    If variant = 0 Then ImportValues Else ImportParameters
    t = Timer - t
    If variant = 0 Then
      WScript.Echo "import ExecuteValues " & r & " " & CLng(t * 1000)
    Else
      WScript.Echo "import Parameter+Execute " & r & " " & CLng(t * 1000)
    End If
  Next
Next

db.Execute "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)"
db.Execute "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " & rows & _
           ") INSERT INTO t SELECT x, 'name-' || x, x * 0.37, x % 1000 FROM c"
Set rs = CreateObject("Quintera.resultset")
cmd.Prepare db, "SELECT * FROM t"
For r = 1 To rounds
  For k = 0 To 1
    variant = (k + r) Mod 2
    sum = 0
    t = Timer
    If variant = 0 Then
      cmd.Reset
      Do While cmd.Step()
        c1 = cmd.Column("id") : c2 = cmd.Column("name") : c3 = cmd.Column("price") : c4 = cmd.Column("qty")
        sum = sum + c1
      Loop
    Else
      db.Execute "SELECT * FROM t", rs
      Do While rs.hasNext()
        c1 = rs.Value("id") : c2 = rs.Value("name") : c3 = rs.Value("price") : c4 = rs.Value("qty")
        sum = sum + c1
      Loop
    End If
    t = Timer - t
    If variant = 0 Then
      WScript.Echo "walk Step+Column " & r & " " & CLng(t * 1000)
    Else
      WScript.Echo "walk hasNext+Value " & r & " " & CLng(t * 1000)
    End If
  Next
Next
db.CloseDataBase
WScript.Echo "END"
