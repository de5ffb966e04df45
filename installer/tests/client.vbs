' The client that every installer test runs against the installed (or
' registered) component: it creates both classes by ProgID, runs a batch,
' reads the rows back, and checks a raised error's three fields. The build
' puts clients/vbscript/helper.vbs in front of it.

Sub Installed()
  Dim db, rs, n, errLine, walk, ok
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  CheckEq "CreateDataBase answers True", db.CreateDataBase(gTmp, "installed"), True
  Check "the database file exists", gFso.FileExists(gTmp & "installed.db")

  db.addCommand "CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT)"
  db.addCommand "INSERT INTO fruit(name) VALUES ('apple')"
  CheckEq "third addCommand answers 2", db.addCommand("INSERT INTO fruit(name) VALUES ('pear')"), CLng(2)
  errLine = CLng(-1)
  CheckEq "ExecuteAll commits and answers True", db.ExecuteAll(errLine), True
  CheckEq "ExecuteAll leaves ErrorLine alone on success", errLine, CLng(-1)

  n = CLng(-1)
  CheckEq "Execute SELECT answers True", db.Execute("SELECT id, name FROM fruit ORDER BY id", rs, n), True
  CheckEq "LinesAffected is the number of rows", n, CLng(2)
  walk = ""
  Do While rs.hasNext
    walk = walk & rs.Value("id") & "=" & rs.Value("NAME") & ";"
  Loop
  CheckEq "the rows of the batch", walk, "1=apple;2=pear;"

  On Error Resume Next
  Err.Clear
  ok = db.Execute("SELECT * FROM nowhere", rs)
  CheckErr "an engine failure arrives as Number, Source, Description", _
    Err.Number, Err.Source, Err.Description, -9995, "database", "no such table: nowhere"
  On Error GoTo 0
  CheckEq "CloseDataBase answers True", db.CloseDataBase, True
End Sub

On Error Resume Next
Installed
Survived "installed component", Err.Number, Err.Source, Err.Description
On Error GoTo 0
Finish "client.vbs"
