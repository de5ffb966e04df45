' The road of a query, the command batch, a table of the client's own,
' omitted optional arguments, non-Latin text and member names in any
' letter case, late bound from VBScript.

Sub RoadOfAQuery()
  Dim db, rs, n, walk
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  CheckEq "new database: Handle", db.Handle, CLng(0)
  CheckEq "new database: DataBasePath", db.DataBasePath, ""
  CheckEq "CreateDataBase(folder, name) answers True", db.CreateDataBase(gTmp, "road"), True
  CheckEq "DataBasePath is folder & name & .db", db.DataBasePath, gTmp & "road.db"
  Check "Handle is not 0 while open", db.Handle <> 0
  Check "the database file exists", gFso.FileExists(gTmp & "road.db")

  n = CLng(-1)
  CheckEq "Execute CREATE TABLE answers True", _
    db.Execute("CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT, price REAL)", rs, n), True
  n = CLng(-1)
  db.Execute "INSERT INTO fruit(name, price) VALUES ('apple', 1.5), ('pear', 2.25), ('fig', NULL)", rs, n
  CheckEq "INSERT of three rows: LinesAffected", n, CLng(3)

  n = CLng(-1)
  CheckEq "Execute SELECT answers True", db.Execute("SELECT id, name, price FROM fruit ORDER BY id", rs, n), True
  CheckEq "SELECT: LinesAffected is the number of rows", n, CLng(3)
  CheckEq "Count", rs.Count, CLng(3)
  CheckEq "Columns", rs.Columns, CLng(3)
  CheckEq "RowNumber after the load is the header row", rs.RowNumber, CLng(0)
  CheckEq "Value by name on the header row is the column name", rs.Value("price"), "price"
  CheckEq "Value(0) on the header row", rs.Value(0), "id"

  walk = ""
  Do While rs.hasNext
    walk = walk & rs.Value(0) & "=" & rs.Value("name") & ";"
  Loop
  CheckEq "hasNext walk sees rows 1 to 3", walk, "1=apple;2=pear;3=fig;"
  CheckEq "RowNumber after the hasNext walk", rs.RowNumber, CLng(4)
  CheckEq "hasNext past the end answers False", rs.hasNext, False
  CheckEq "hasNext past the end still moves", rs.RowNumber, CLng(5)

  ' Back to the header row: MoveTo refuses 0, MoveFirst then MoveBefore.
  rs.MoveFirst
  rs.MoveBefore
  CheckEq "MoveFirst then MoveBefore reach row 0", rs.RowNumber, CLng(0)
  walk = ""
  Do While Not rs.EOF
    walk = walk & rs.Value("name") & ";"
    rs.MoveNext
  Loop
  CheckEq "EOF/MoveNext walk sees rows 1 to 3", walk, "apple;pear;fig;"
  CheckEq "RowNumber after the EOF walk", rs.RowNumber, CLng(4)
  CheckEq "EOF past the end answers True", rs.EOF, True

  rs.MoveTo 1
  CheckEq "INTEGER cell arrives as Long", rs.Value("id"), CLng(1)
  CheckEq "REAL cell arrives as Double", rs.Value("price"), CDbl(1.5)
  CheckEq "TEXT cell arrives as String", rs.Value(1), "apple"
  rs.MoveLast
  CheckEq "MoveLast goes to Count", rs.RowNumber, CLng(3)
  CheckEq "NULL cell arrives as Null", rs.Value("price"), Null
  Dim idx, fresh
  idx = 2
  rs.MoveTo idx
  CheckEq "MoveTo with a variable", rs.Value("name"), "pear"
  CheckEq "MoveTo leaves its variable alone", idx, 2
  ' The usual client: an untyped variable receives the row count as a Long.
  db.Execute "SELECT name FROM fruit", , fresh
  CheckEq "an Empty variable receives LinesAffected as Long", fresh, CLng(3)
  CheckEq "getIndexByName", rs.getIndexByName("price"), CLng(2)

  db.Execute "SELECT 3000000000 AS big, 'it''s' AS q, x'00FF' AS b", rs
  rs.MoveFirst
  CheckEq "an INTEGER beyond Long arrives as Double", rs.Value("big"), CDbl(3000000000)
  CheckEq "quotes survive", rs.Value("q"), "it's"

  ' Execute never creates a resultset: Nothing stays Nothing.
  Dim none
  Set none = Nothing
  db.Execute "SELECT 1", none
  Check "Execute leaves a Nothing resultset Nothing", none Is Nothing

  CheckEq "CloseDataBase answers True", db.CloseDataBase, True
  CheckEq "Handle is 0 after CloseDataBase", db.Handle, CLng(0)
  CheckEq "DataBasePath is kept after CloseDataBase", db.DataBasePath, gTmp & "road.db"
  CheckEq "OpenDataBase with no argument reopens", db.OpenDataBase, True
  db.Execute "SELECT count(*) AS c FROM fruit", rs
  rs.MoveFirst
  CheckEq "the rows are in the file", rs.Value("c"), CLng(3)
  db.CloseDataBase
End Sub

Sub CommandBatch()
  Dim db, rs, cmd, errLine, lines, ok
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  db.CreateDataBase gTmp, "batch"
  db.Execute "CREATE TABLE t(x INTEGER)"
  CheckEq "first addCommand answers 0", db.addCommand("INSERT INTO t VALUES (1)"), CLng(0)
  CheckEq "second addCommand answers 1", db.addCommand("INSERT INTO t VALUES (2)"), CLng(1)
  cmd = "INSERT INTO t VALUES (3)"
  CheckEq "third addCommand answers 2", db.addCommand(cmd), CLng(2)
  CheckEq "addCommand leaves its variable alone", cmd, "INSERT INTO t VALUES (3)"
  errLine = CLng(42)
  lines = CLng(43)
  CheckEq "ExecuteAll commits and answers True", db.ExecuteAll(errLine, lines), True
  CheckEq "ErrorLine keeps its value on success", errLine, CLng(42)
  CheckEq "LinesAffected of ExecuteAll is never written", lines, CLng(43)
  db.Execute "SELECT sum(x) AS s FROM t", rs
  rs.MoveFirst
  CheckEq "the batch is committed", rs.Value("s"), CLng(6)

  ' A second object on the same file: a blank entry, then a failing one.
  Dim db2
  Set db2 = CreateObject("Quintera.database")
  db2.OpenDataBase gTmp & "batch.db"
  db2.addCommand "INSERT INTO t VALUES (10)"
  db2.addCommand "   "
  db2.addCommand "INSERT INTO missing VALUES (1)"
  db2.addCommand "INSERT INTO t VALUES (20)"
  errLine = Empty
  ok = Empty
  On Error Resume Next
  Err.Clear
  ok = db2.ExecuteAll(errLine)
  CheckErr "failing batch raises the engine's error", Err.Number, Err.Source, Err.Description, _
    -9995, "database", "no such table: missing"
  On Error GoTo 0
  CheckEq "ErrorLine is written back: index of the failing command", errLine, CLng(2)
  Check "no result is assigned from a failing ExecuteAll", IsEmpty(ok)
  db.Execute "SELECT sum(x) AS s, count(*) AS n FROM t", rs
  rs.MoveFirst
  CheckEq "the batch is rolled back (sum)", rs.Value("s"), CLng(6)
  CheckEq "the batch is rolled back (count)", rs.Value("n"), CLng(3)
  ' No transaction is left open on db2: a new one can start.
  CheckEq "after the rollback a transaction can begin", db2.Execute("BEGIN TRANSACTION"), True
  db2.Execute "ROLLBACK TRANSACTION"
  db2.CloseDataBase
  db.CloseDataBase
End Sub

' The client builds its own table (a VBScript array is an array of Variant).
Sub ClientTable()
  Dim rs, t(2, 1), walk
  Set rs = CreateObject("Quintera.resultset")
  t(0, 0) = "id" : t(0, 1) = "Name"
  t(1, 0) = 7    : t(1, 1) = "seven"
  t(2, 0) = 8    : t(2, 1) = "eight"
  rs.ArrayValues = t
  CheckEq "own table: Count", rs.Count, CLng(2)
  CheckEq "own table: Columns", rs.Columns, CLng(2)
  t(1, 1) = "changed"
  walk = ""
  Do While rs.hasNext
    walk = walk & rs.Value("name") & rs.Value("ID") & ";"
  Loop
  CheckEq "own table: the resultset keeps its own copy", walk, "seven7;eight8;"
End Sub

Sub OmittedArguments()
  Dim db, rs, n
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  db.DataBasePath = gTmp & "omitted.db"
  CheckEq "CreateDataBase with no arguments opens DataBasePath", db.CreateDataBase, True
  Check "CreateDataBase with no arguments created the file", gFso.FileExists(gTmp & "omitted.db")
  CheckEq "Execute with only the command", db.Execute("CREATE TABLE t(x)"), True
  db.Execute "INSERT INTO t VALUES (1), (2)"
  n = CLng(-1)
  db.Execute "SELECT x FROM t", , n
  CheckEq "Execute with the resultset omitted still writes LinesAffected", n, CLng(2)
  db.Execute "SELECT x FROM t", rs
  CheckEq "Execute with LinesAffected omitted loads the resultset", rs.Count, CLng(2)
  db.addCommand "INSERT INTO t VALUES (3)"
  CheckEq "ExecuteAll with no arguments", db.ExecuteAll, True
  CheckEq "CloseDataBase", db.CloseDataBase, True
  CheckEq "OpenDataBase with no argument", db.OpenDataBase, True
  db.Execute "SELECT count(*) AS c FROM t", rs
  rs.MoveFirst
  CheckEq "the omitted-argument calls all reached the file", rs.Value("c"), CLng(3)
  db.CloseDataBase

  ' With a stored path, CreateDataBase ignores what it is given.
  Dim db2
  Set db2 = CreateObject("Quintera.database")
  db2.DataBasePath = gTmp & "omitted.db"
  CheckEq "CreateDataBase with a stored path ignores its arguments", db2.CreateDataBase("", "other"), True
  CheckEq "the stored path stays", db2.DataBasePath, gTmp & "omitted.db"
  db2.CloseDataBase
End Sub

' Wine's VBScript has no ChrW/AscW, so the engine makes the text and
' reports its code points and UTF-8 bytes after the round trip through
' the script.
Sub NonLatinText()
  Dim db, rs, s
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  db.CreateDataBase gTmp, "text"
  ' U+4E2D, U+0416, U+00E9, U+1F600 (a surrogate pair in UTF-16).
  db.Execute "SELECT char(20013, 1046, 233, 128512) AS t", rs
  rs.MoveFirst
  s = rs.Value("t")
  CheckEq "non-Latin text: UTF-16 length (surrogate pair counts 2)", Len(s), CLng(5)
  db.Execute "SELECT unicode(substr(x, 1, 1)) AS a, unicode(substr(x, 2, 1)) AS b, " & _
    "unicode(substr(x, 3, 1)) AS c, unicode(substr(x, 4, 1)) AS d, length(x) AS n, hex(x) AS h " & _
    "FROM (SELECT '" & s & "' AS x)", rs
  rs.MoveFirst
  CheckEq "round trip: code point 1", rs.Value("a"), CLng(20013)
  CheckEq "round trip: code point 2", rs.Value("b"), CLng(1046)
  CheckEq "round trip: code point 3", rs.Value("c"), CLng(233)
  CheckEq "round trip: code point 4", rs.Value("d"), CLng(128512)
  CheckEq "round trip: four characters", rs.Value("n"), CLng(4)
  CheckEq "round trip: UTF-8 bytes", rs.Value("h"), "E4B8ADD096C3A9F09F9880"

  db.Execute "CREATE TABLE u(x TEXT)"
  db.Execute "INSERT INTO u VALUES ('" & s & "')"
  db.Execute "SELECT x, x = char(20013, 1046, 233, 128512) AS same FROM u", rs
  rs.MoveFirst
  CheckEq "stored text equals the engine's own", rs.Value("same"), CLng(1)
  CheckEq "stored text reads back unchanged", StrComp(rs.Value("x"), s, 0), 0

  db.Execute "SELECT 7 AS """ & s & """", rs
  rs.MoveFirst
  CheckEq "a non-Latin column name is found", rs.Value(s), CLng(7)
  CheckEq "getIndexByName with a non-Latin name", rs.getIndexByName(s), CLng(0)
  db.CloseDataBase

  Dim db2
  Set db2 = CreateObject("Quintera.database")
  CheckEq "CreateDataBase with a non-Latin file name", db2.CreateDataBase(gTmp, s), True
  CheckEq "DataBasePath with a non-Latin file name", StrComp(db2.DataBasePath, gTmp & s & ".db", 0), 0
  Check "the non-Latin file exists under its name", gFso.FileExists(gTmp & s & ".db")
  db2.CloseDataBase
End Sub

Sub LetterCase()
  Dim db, rs, n
  Set db = CreateObject("QUINTERA.DATABASE")
  Set rs = CreateObject("quintera.resultset")
  db.databasepath = gTmp & "case.db"
  CheckEq "DATABASEPATH", db.DATABASEPATH, gTmp & "case.db"
  CheckEq "createdatabase", db.createdatabase, True
  n = CLng(0)
  CheckEq "EXECUTE", db.EXECUTE("SELECT 1 AS One, 2 AS two", rs, n), True
  CheckEq "LinesAffected through EXECUTE", n, CLng(1)
  CheckEq "COUNT", rs.COUNT, CLng(1)
  CheckEq "columns", rs.columns, CLng(2)
  CheckEq "HASNEXT", rs.HASNEXT, True
  CheckEq "vAlUe", rs.vAlUe("ONE"), CLng(1)
  CheckEq "GETINDEXBYNAME", rs.GETINDEXBYNAME("TWO"), CLng(1)
  rs.movefirst
  CheckEq "rownumber", rs.rownumber, CLng(1)
  CheckEq "eof", rs.eof, False
  CheckEq "ADDCOMMAND", db.ADDCOMMAND("SELECT 1"), CLng(0)
  CheckEq "executeall", db.executeall, True
  Check "handle", db.handle <> 0
  CheckEq "CLOSEDATABASE", db.CLOSEDATABASE, True
End Sub

On Error Resume Next
Err.Clear : RoadOfAQuery : Survived "road of a query", Err.Number, Err.Source, Err.Description
Err.Clear : CommandBatch : Survived "command batch", Err.Number, Err.Source, Err.Description
Err.Clear : ClientTable : Survived "client table", Err.Number, Err.Source, Err.Description
Err.Clear : OmittedArguments : Survived "omitted arguments", Err.Number, Err.Source, Err.Description
Err.Clear : NonLatinText : Survived "non-Latin text", Err.Number, Err.Source, Err.Description
Err.Clear : LetterCase : Survived "letter case", Err.Number, Err.Source, Err.Description
On Error GoTo 0
Finish "query.vbs"
