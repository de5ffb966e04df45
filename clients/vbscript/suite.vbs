' The component as a VBScript client sees it: late binding through
' CreateObject, errors through Err. Argument 0: a folder for database files,
' ending in a separator. Prints one line per failed check, then
' "ALL PASSED <n>" or "FAILED <k> OF <n>"; the runner requires the former
' (an uncaught error can end cscript with status 0 and no message).
Option Explicit

Dim checks, failures
checks = 0
failures = 0

Sub Check(name, got, want)
  checks = checks + 1
  If VarType(got) <> VarType(want) Then
    failures = failures + 1
    WScript.Echo "FAIL " & name & ": kind " & VarType(got) & ", expected " & VarType(want)
  ElseIf got <> want Then
    failures = failures + 1
    WScript.Echo "FAIL " & name & ": [" & got & "], expected [" & want & "]"
  End If
End Sub

' "number | source | description" of the error pending in Err, then clears it.
Function Outcome()
  If Err.Number = 0 Then
    Outcome = "no error"
  Else
    Outcome = Err.Number & " | " & Err.Source & " | " & Err.Description
  End If
  Err.Clear
End Function

Dim folder, db, rs, n, line, walked, text
folder = WScript.Arguments(0)

' The road of a query.
Set db = CreateObject("Quintera.database")
Set rs = CreateObject("Quintera.resultset")
Check "fresh handle", db.Handle, CLng(0)
Check "fresh path", db.DataBasePath, ""
Check "create", db.CreateDataBase(folder, "road"), True
Check "path", db.DataBasePath, folder & "road.db"
Check "handle set", db.Handle > 0, True
Check "create table", db.Execute("CREATE TABLE t(a INTEGER, b TEXT, c REAL)"), True
n = -1
Check "insert", db.Execute("INSERT INTO t VALUES (1, 'x', 1.5), (2, 'y', NULL)", , n), True
Check "lines affected", n, CLng(2)
n = -1
Check "select", db.Execute("SELECT a, b, c FROM t ORDER BY a", rs, n), True
Check "rows", n, CLng(2)
Check "count", rs.Count, CLng(2)
Check "columns", rs.Columns, CLng(3)
Check "row number", rs.RowNumber, CLng(0)
walked = ""
Do While rs.hasNext
  walked = walked & rs.Value("A") & rs.Value(1) & "/"
Loop
Check "walk", walked, "1x/2y/"
rs.MoveFirst
Check "long cell", TypeName(rs.Value("a")), "Long"
Check "double cell", rs.Value("c"), 1.5
rs.MoveLast
Check "null cell", IsNull(rs.Value("C")), True
Check "index by name", rs.getIndexByName("B"), CLng(1)
Check "eof after last", rs.EOF, False
Check "close", db.CloseDataBase(), True
Check "closed handle", db.Handle, CLng(0)

' Omitted optional arguments: the stored path is used.
Check "open stored path", db.OpenDataBase(), True
Check "create stored path", db.CreateDataBase(), True
Check "execute with one argument", db.Execute("UPDATE t SET b = 'z' WHERE a = 2"), True

' Late-bound names in any letter case.
Check "lower case", db.handle > 0, True
Check "upper case", db.DATABASEPATH, folder & "road.db"
Check "mixed case", db.eXeCuTe("select b from t where a = 2", rs), True
rs.moveFIRST
Check "mixed case read", rs.VALUE("b") & rs.coUNT, "z1"

' Non-Latin text round trip: the engine builds the text (Wine's VBScript
' has no ChrW or AscW), the script sends it back inside SQL, and the engine
' shows the bytes it stored.
Check "make text", db.Execute("SELECT char(20013, 25991, 32, 233, 937, 1046, 128512) AS s", rs), True
rs.MoveFirst
text = rs.Value("s")
Check "text length", Len(text), CLng(8)
Check "insert text", db.Execute("INSERT INTO t(a, b) VALUES (3, '" & text & "')"), True
Check "read text", db.Execute("SELECT b, hex(b) AS h FROM t WHERE a = 3", rs), True
rs.MoveFirst
Check "text equal", rs.Value("b") = text, True
Check "text bytes", rs.Value("h"), "E4B8ADE69687" & "20" & "C3A9CEA9D096F09F9880"

' The batch: committed when every command succeeds, rolled back at the
' first failure with its index.
Set db = CreateObject("Quintera.database")
Check "batch open", db.OpenDataBase(folder & "road.db"), True
Check "queue 0", db.addCommand("INSERT INTO t(a) VALUES (10)"), CLng(0)
Check "queue 1", db.addCommand("INSERT INTO t(a) VALUES (11)"), CLng(1)
line = -1
Check "batch ok", db.ExecuteAll(line), True
Check "line untouched on success", line, -1
Check "queue 2", db.addCommand("INSERT INTO nope VALUES (1)"), CLng(2)
On Error Resume Next
db.ExecuteAll line
Check "batch failure", Outcome(), "-9995 | database | no such table: nope"
On Error Goto 0
Check "error line", line, CLng(2)
Check "rolled back", db.Execute("SELECT a FROM t WHERE a >= 10", rs), True
Check "only the first batch", rs.Count, CLng(2)

' Every fixed error, with all fields.
On Error Resume Next
Set db = CreateObject("Quintera.database")
db.CreateDataBase "   ", "x"
Check "-9999", Outcome(), "-9999 | database | Impossible to Create Database...Analyze the Path"
db.OpenDataBase
Check "-9997", Outcome(), "-9997 | database | Impossible to Open Database...Analyze the Path"
db.CreateDataBase folder & "no such folder\", "x"
Check "-9998 number", Err.Number, CLng(-9998)
Check "-9998 source", Err.Source, "database"
Err.Clear
Set db = CreateObject("Quintera.database")
db.CreateDataBase folder, "errors"
db.Execute "SELEC 1"
Check "-9995", Outcome(), "-9995 | database | near ""SELEC"": syntax error"
db.CloseDataBase
Set rs = CreateObject("Quintera.resultset")
rs.MoveTo 1
Check "9 without a table", Outcome(), "9 | resultset | Subscript out of range"
On Error Goto 0

' Platform errors pass through with their own numbers.
On Error Resume Next
rs.ArrayValues = 5
Check "13 type mismatch", Err.Number, CLng(13)
Err.Clear
rs.NoSuchMember
Check "438 unknown member", Err.Number, CLng(438)
Err.Clear
On Error Goto 0

If failures = 0 Then
  WScript.Echo "ALL PASSED " & checks
Else
  WScript.Echo "FAILED " & failures & " OF " & checks
End If
