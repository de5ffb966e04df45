' W2 from VBScript: 100k INSERTs through one command.ExecuteRows call
' against 100k database.Execute calls (each set in one transaction), and
' against the floor of ExecuteRows: the same array handed to the bench's
' RawRows object (bench/scripts/raw_rows.h), whose loop binds the same
' VARIANTs straight through SQLite's C API on the engine's own SQLite
' build, in the same database file. On fresh tables in the folder given as
' the argument. Each round times all three (Timer around the calls alone;
' the array and the texts are built once, before, and each table is made
' and its statement prepared before the timer starts), in an order that
' changes from round to round; the last lines give the medians of the
' rounds and their ratios, then the fastest rounds'. Timer
' is a Single of the seconds since midnight: from 09:06 on it counts in
' steps of 1/256 s (3.9 ms, about 3% of one ExecuteRows call).
' The arrays have fixed bounds: Wine's VBScript cannot ReDim a
' two-dimensional array, and faults on ReDim of a one-dimensional one
' declared with Dim x().
'
'   cscript //nologo w2.vbs FOLDER [ROUNDS]     (default: 5 rounds, at most 99)
Const n = 100000
Dim folder, rounds, db, cmd, raw, rows(99999, 3), texts(99999), k, r
Dim t0, tRows(98), tExec(98), tRaw(98), tTake(98), errLine, lines
folder = WScript.Arguments(0)
rounds = 5
If WScript.Arguments.Count > 1 Then rounds = CInt(WScript.Arguments(1))
If rounds < 1 Or rounds > 99 Then Err.Raise 1000, "w2.vbs", "ROUNDS must be 1 to 99"

Set db = CreateObject("Quintera.database")
db.CreateDataBase folder, "w2vbs"
For k = 1 To n
  rows(k - 1, 0) = k
  rows(k - 1, 1) = "name-" & Right("0000000" & k, 7)
  rows(k - 1, 2) = k + 0.25
  rows(k - 1, 3) = k Mod 1000
  texts(k - 1) = "INSERT INTO b VALUES (" & k & ", 'name-" & Right("0000000" & k, 7) & "', " & k & ".25, " & (k Mod 1000) & ")"
Next
Set cmd = CreateObject("Quintera.command")
Set raw = CreateObject("QuinteraBench.RawRows")
raw.Open db.DataBasePath

Function TimeRows()
  db.Execute "DROP TABLE IF EXISTS a"
  db.Execute "CREATE TABLE a(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)"
  cmd.Prepare db, "INSERT INTO a VALUES (?, ?, ?, ?)"
  t0 = Timer
  cmd.ExecuteRows rows, errLine, lines
  TimeRows = Timer - t0
  If lines <> n Then Err.Raise 1000, "w2.vbs", "ExecuteRows wrote " & lines & " rows"
End Function

' ExecuteRows with a RowCount of 0, ten times: the component taking the
' array (its conversion and release) with no row run, a part of TimeRows.
Function TimeTake()
  Dim i
  cmd.Prepare db, "INSERT INTO a VALUES (?, ?, ?, ?)"
  t0 = Timer
  For i = 1 To 10
    cmd.ExecuteRows rows, errLine, lines, 0
  Next
  TimeTake = (Timer - t0) / 10
End Function

Function TimeRaw()
  Dim inserted
  raw.Fresh
  t0 = Timer
  inserted = raw.Insert(rows)
  TimeRaw = Timer - t0
  If inserted <> n Then Err.Raise 1000, "w2.vbs", "the raw loop wrote " & inserted & " rows"
End Function

Function TimeExecute()
  Dim i
  db.Execute "DROP TABLE IF EXISTS b"
  db.Execute "CREATE TABLE b(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)"
  t0 = Timer
  db.Execute "BEGIN TRANSACTION"
  For i = 0 To n - 1
    db.Execute texts(i)
  Next
  db.Execute "COMMIT TRANSACTION"
  TimeExecute = Timer - t0
End Function

' The median of values(0 .. count - 1).
Function Median(values, count)
  Dim sorted(98), i, j, t, m
  m = count - 1
  For i = 0 To m
    sorted(i) = values(i)
  Next
  For i = 1 To m
    t = sorted(i)
    j = i - 1
    Do While j >= 0
      If sorted(j) <= t Then Exit Do
      sorted(j + 1) = sorted(j)
      j = j - 1
    Loop
    sorted(j + 1) = t
  Next
  If m Mod 2 = 0 Then
    Median = sorted(m \ 2)
  Else
    Median = (sorted(m \ 2) + sorted(m \ 2 + 1)) / 2
  End If
End Function

' The least of values(0 .. count - 1).
Function Least(values, count)
  Dim i
  Least = values(0)
  For i = 1 To count - 1
    If values(i) < Least Then Least = values(i)
  Next
End Function

For r = 0 To rounds - 1
  Select Case r Mod 3
    Case 0
      tRows(r) = TimeRows()
      tRaw(r) = TimeRaw()
      tExec(r) = TimeExecute()
    Case 1
      tRaw(r) = TimeRaw()
      tExec(r) = TimeExecute()
      tRows(r) = TimeRows()
    Case 2
      tExec(r) = TimeExecute()
      tRows(r) = TimeRows()
      tRaw(r) = TimeRaw()
  End Select
  tTake(r) = TimeTake()
  WScript.Echo "round " & (r + 1) & ": ExecuteRows " & FormatNumber(tRows(r), 3) & _
    " s, raw loop " & FormatNumber(tRaw(r), 3) & " s, db.Execute x " & n & " " & _
    FormatNumber(tExec(r), 3) & " s; taking the array alone " & _
    FormatNumber(tTake(r) * 1000, 1) & " ms"
Next

WScript.Echo "median of " & rounds & " rounds: ExecuteRows " & n & " rows " & _
  FormatNumber(Median(tRows, rounds), 3) & " s, db.Execute x " & n & " " & _
  FormatNumber(Median(tExec, rounds), 3) & " s, ratio " & _
  FormatNumber(Median(tExec, rounds) / Median(tRows, rounds), 1)
WScript.Echo "median of " & rounds & " rounds: raw loop " & _
  FormatNumber(Median(tRaw, rounds), 3) & " s; ExecuteRows / raw loop " & _
  FormatNumber(Median(tRows, rounds) / Median(tRaw, rounds), 2) & " (goal <= 1.20)" & _
  "; taking the array alone " & FormatNumber(Median(tTake, rounds) * 1000, 1) & " ms"
' The fastest round of each: on a busy machine the least disturbed.
WScript.Echo "best of " & rounds & " rounds: ExecuteRows " & _
  FormatNumber(Least(tRows, rounds), 3) & " s, raw loop " & _
  FormatNumber(Least(tRaw, rounds), 3) & " s, db.Execute " & _
  FormatNumber(Least(tExec, rounds), 3) & " s; ExecuteRows / raw loop " & _
  FormatNumber(Least(tRows, rounds) / Least(tRaw, rounds), 2) & _
  ", db.Execute / ExecuteRows " & FormatNumber(Least(tExec, rounds) / Least(tRows, rounds), 1)
raw.Close
db.CloseDataBase
