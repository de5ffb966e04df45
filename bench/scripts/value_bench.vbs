' The cost of a late-bound Value("name") call from VBScript on a TEXT cell
' against, in the same loop form, the bench's own do-nothing objects
' (QuinteraBench.Text returns a new 12-character BSTR, QuinteraBench.Empty
' returns Empty; bench_objects.dll) and the platform's own
' Scripting.Dictionary Item("name"), in one process: each round times an
' empty loop and each object's loop, one after the other, so all meet the
' same machine state. Every loop is a Function that takes its object as an
' argument, as a script's own procedures take theirs. Net cost = (loop with
' the call - empty loop) / calls; the component's own cost is its net cost
' less the text object's. Prints one line per round and the medians; run by
' scripts/bench-scripts.sh.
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
Dim textObject, emptyObject
Set textObject = CreateObject("QuinteraBench.Text")
Set emptyObject = CreateObject("QuinteraBench.Empty")

Function EmptyLoop(n)
  Dim i, x, t
  t = Timer
  For i = 1 To n
    x = i
  Next
  EmptyLoop = Timer - t
End Function

Function ValueLoop(o, n)
  Dim i, x, t
  t = Timer
  For i = 1 To n
    x = o.Value("name")
  Next
  ValueLoop = Timer - t
End Function

Function ItemLoop(o, n)
  Dim i, x, t
  t = Timer
  For i = 1 To n
    x = o.Item("name")
  Next
  ItemLoop = Timer - t
End Function

' Every row, every cell by name.
Function Walk(o)
  Dim x, t
  t = Timer
  o.MoveBefore
  Do While o.hasNext
    x = o.Value("id")
    x = o.Value("name")
    x = o.Value("price")
    x = o.Value("qty")
  Loop
  Walk = Timer - t
  o.MoveTo 1  ' back on the row the other loops read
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

Function Ratio(a, b)
  If b > 0 Then Ratio = a / b Else Ratio = 0
End Function

Dim r, e, v, tx, em, d, w
Dim values, texts, empties, items, overs, ratios, textRatios, emptyRatios, walks
values = NewArray(rounds)
texts = NewArray(rounds)
empties = NewArray(rounds)
items = NewArray(rounds)
overs = NewArray(rounds)
ratios = NewArray(rounds)
textRatios = NewArray(rounds)
emptyRatios = NewArray(rounds)
walks = NewArray(rounds)
For r = 0 To rounds - 1
  e = EmptyLoop(calls)
  v = ValueLoop(rs, calls) - e
  tx = ValueLoop(textObject, calls) - e
  em = ValueLoop(emptyObject, calls) - e
  d = ItemLoop(dict, calls) - e
  w = Walk(rs)
  values(r) = v
  texts(r) = tx
  empties(r) = em
  items(r) = d
  overs(r) = v - tx
  ratios(r) = Ratio(v, d)
  textRatios(r) = Ratio(tx, d)
  emptyRatios(r) = Ratio(em, d)
  walks(r) = w
  WScript.Echo "round " & (r + 1) & ": Value " & Us(v) & " us, text object " & Us(tx) & _
    " us, empty object " & Us(em) & " us, Item " & Us(d) & " us net; over the text object " & _
    Us(v - tx) & " us; ratio to Item " & FormatNumber(ratios(r), 2) & "; walk of " & rows & _
    " rows " & FormatNumber(w * 1000, 0, True, False, False) & " ms"
Next
WScript.Echo "vbscript median: Value " & Us(Median(values)) & " us, text object " & _
  Us(Median(texts)) & " us, empty object " & Us(Median(empties)) & " us, Item " & _
  Us(Median(items)) & " us net; over the text object " & Us(Median(overs)) & _
  " us (goal <= 0.060); ratios to Item: Value " & FormatNumber(Median(ratios), 2) & _
  ", text object " & FormatNumber(Median(textRatios), 2) & ", empty object " & _
  FormatNumber(Median(emptyRatios), 2) & "; walk " & _
  FormatNumber(Median(walks) * 1000, 0, True, False, False) & " ms"
db.CloseDataBase
