' The cost of a late-bound Value("name") call from VBScript against the
' platform's own Scripting.Dictionary Item("name"), in one process: each
' round times an empty loop, the component's call and the dictionary's
' call, one after the other, so both meet the same machine state. Net
' cost = (loop with the call - empty loop) / calls. Prints one line per
' round and the medians; run by scripts/bench-scripts.sh.
'
'   cscript //nologo value_bench.vbs FOLDER CALLS ROUNDS ROWS
Option Explicit

Dim folder, calls, rounds, rows
folder = WScript.Arguments(0)
calls = CLng(WScript.Arguments(1))
rounds = CLng(WScript.Arguments(2))
rows = CLng(WScript.Arguments(3))

Dim db, rs, dict
Set db = CreateObject("Quintera.database")
Set rs = CreateObject("Quintera.resultset")
db.OpenDataBase folder & "\value_bench_vbs.db"
db.Execute "DROP TABLE IF EXISTS t"
db.Execute "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)"
db.Execute "WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < " & rows & _
  ") INSERT INTO t SELECT k, printf('name-%07d', k), k * 0.37 + 0.01, k % 1000 FROM c"
db.Execute "SELECT * FROM t", rs
rs.MoveTo 1
Set dict = CreateObject("Scripting.Dictionary")
dict.Add "name", rs.Value("name")

Function EmptyLoop()
  Dim i, x, t
  t = Timer
  For i = 1 To calls
    x = i
  Next
  EmptyLoop = Timer - t
End Function

Function ValueLoop()
  Dim i, x, t
  t = Timer
  For i = 1 To calls
    x = rs.Value("name")
  Next
  ValueLoop = Timer - t
End Function

Function ItemLoop()
  Dim i, x, t
  t = Timer
  For i = 1 To calls
    x = dict.Item("name")
  Next
  ItemLoop = Timer - t
End Function

' Every row, every cell by name.
Function Walk()
  Dim x, t
  t = Timer
  rs.MoveBefore
  Do While rs.hasNext
    x = rs.Value("id")
    x = rs.Value("name")
    x = rs.Value("price")
    x = rs.Value("qty")
  Loop
  Walk = Timer - t
  rs.MoveTo 1  ' back on the row the other loops read
End Function

Function Median(a)
  Dim i, j, n, tmp
  n = UBound(a) + 1
  For i = 0 To n - 2
    For j = i + 1 To n - 1
      If a(j) < a(i) Then tmp = a(i): a(i) = a(j): a(j) = tmp
    Next
  Next
  If n Mod 2 = 1 Then Median = a(n \ 2) Else Median = (a(n \ 2 - 1) + a(n \ 2)) / 2
End Function

Function Us(seconds)
  Us = FormatNumber(seconds * 1000000 / calls, 3, True, False, False)
End Function

' A dynamic array of n slots (made in a function: ReDim of a global
' array declared with Dim a() fails under some script engines).
Function NewArray(n)
  Dim a
  a = Array()
  ReDim a(n - 1)
  NewArray = a
End Function

Dim r, e, v, d, w, values, items, ratios, walks
values = NewArray(rounds)
items = NewArray(rounds)
ratios = NewArray(rounds)
walks = NewArray(rounds)
For r = 0 To rounds - 1
  e = EmptyLoop()
  v = ValueLoop() - e
  d = ItemLoop() - e
  w = Walk()
  values(r) = v
  items(r) = d
  walks(r) = w
  If d > 0 Then ratios(r) = v / d Else ratios(r) = 0
  WScript.Echo "round " & (r + 1) & ": Value " & Us(v) & " us, Item " & Us(d) & _
    " us net, ratio " & FormatNumber(ratios(r), 2) & "; walk of " & rows & " rows " & _
    FormatNumber(w * 1000, 0, True, False, False) & " ms"
Next
WScript.Echo "vbscript median: Value " & Us(Median(values)) & " us, Item " & Us(Median(items)) & _
  " us net, ratio " & FormatNumber(Median(ratios), 2) & " (goal <= 0.50); walk " & _
  FormatNumber(Median(walks) * 1000, 0, True, False, False) & " ms"
db.CloseDataBase
