' Every fixed error with its exact Number, Source and Description, and
' errors of the platform passed on unchanged, late bound from VBScript.

Const kCannotCreate = "Impossible to Create Database...Analyze the Path"
Const kFileNotCreated = "Can't to Create the DataBase file..."
Const kCannotOpen = "Impossible to Open Database...Analyze the Path"

Sub FixedErrorsOfDatabase()
  Dim db, db2, db3, rs, ok, n
  Set db = CreateObject("Quintera.database")
  On Error Resume Next
  ok = Empty
  Err.Clear
  ok = db.CreateDataBase
  CheckErr "-9999: CreateDataBase with no arguments and no stored path", _
    Err.Number, Err.Source, Err.Description, -9999, "database", kCannotCreate
  Check "-9999 leaves HelpFile and HelpContext at their defaults", Err.HelpFile = "" And Err.HelpContext = 0
  Err.Clear
  ok = db.CreateDataBase("   ", "name")
  CheckErr "-9999: a folder of spaces", Err.Number, Err.Source, Err.Description, -9999, "database", kCannotCreate
  Err.Clear
  ok = db.CreateDataBase(gTmp)
  CheckErr "-9999: the name omitted", Err.Number, Err.Source, Err.Description, -9999, "database", kCannotCreate
  Err.Clear
  ok = db.CreateDataBase(gTmp, "")
  CheckErr "-9999: an empty name", Err.Number, Err.Source, Err.Description, -9999, "database", kCannotCreate
  On Error GoTo 0
  CheckEq "-9999 leaves DataBasePath empty", db.DataBasePath, ""
  Check "a failing call assigns no result", IsEmpty(ok)

  On Error Resume Next
  Err.Clear
  ok = db.CreateDataBase(gTmp & "no such folder\", "x")
  CheckErr "-9998: CreateDataBase in a folder that does not exist", _
    Err.Number, Err.Source, Err.Description, -9998, "database", kFileNotCreated
  On Error GoTo 0
  CheckEq "-9998 keeps the built path", db.DataBasePath, gTmp & "no such folder\x.db"
  db.CloseDataBase
  CheckEq "CloseDataBase after -9998 resets Handle", db.Handle, CLng(0)

  Set db2 = CreateObject("Quintera.database")
  On Error Resume Next
  Err.Clear
  ok = db2.OpenDataBase(gTmp & "no such folder\y.db")
  CheckErr "-9998 raised inside OpenDataBase arrives as -9998", _
    Err.Number, Err.Source, Err.Description, -9998, "database", kFileNotCreated
  On Error GoTo 0
  db2.CloseDataBase

  Set db3 = CreateObject("Quintera.database")
  On Error Resume Next
  Err.Clear
  ok = db3.OpenDataBase
  CheckErr "-9997: OpenDataBase with no argument and no stored path", _
    Err.Number, Err.Source, Err.Description, -9997, "database", kCannotOpen
  db3.DataBasePath = "   "
  Err.Clear
  ok = db3.OpenDataBase("")
  CheckErr "-9997: a stored path of spaces", Err.Number, Err.Source, Err.Description, -9997, "database", kCannotOpen
  On Error GoTo 0
  CheckEq "-9997 leaves the stored path", db3.DataBasePath, "   "

  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  db.CreateDataBase gTmp, "errors"
  n = CLng(7)
  On Error Resume Next
  Err.Clear
  ok = db.Execute("SELEKT 1", rs, n)
  CheckErr "-9995 carries the engine's text (syntax)", Err.Number, Err.Source, Err.Description, _
    -9995, "database", "near ""SELEKT"": syntax error"
  Err.Clear
  ok = db.Execute("SELECT * FROM nowhere", rs, n)
  CheckErr "-9995 carries the engine's text (table)", Err.Number, Err.Source, Err.Description, _
    -9995, "database", "no such table: nowhere"
  Err.Clear
  db.Execute "SELECT * FROM nowhere"
  CheckErr "-9995 with only the command given", Err.Number, Err.Source, Err.Description, _
    -9995, "database", "no such table: nowhere"
  On Error GoTo 0
  CheckEq "a failing Execute leaves LinesAffected", n, CLng(7)
  CheckEq "the connection stays usable after -9995", db.Execute("SELECT 1", rs, n), True
  db.CloseDataBase
End Sub

Sub OutOfRangeOfResultset()
  Dim db, rs, fresh
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  db.CreateDataBase gTmp, "range"
  db.Execute "SELECT 1 AS a UNION ALL SELECT 2", rs
  rs.MoveTo 1
  On Error Resume Next
  Err.Clear
  rs.MoveTo 0
  CheckErr "9: MoveTo 0", Err.Number, Err.Source, Err.Description, 9, "resultset", "Subscript out of range"
  Err.Clear
  rs.MoveTo 3
  CheckErr "9: MoveTo Count + 1", Err.Number, Err.Source, Err.Description, 9, "resultset", "Subscript out of range"
  Err.Clear
  rs.MoveTo -1
  CheckErr "9: MoveTo -1", Err.Number, Err.Source, Err.Description, 9, "resultset", "Subscript out of range"
  On Error GoTo 0
  CheckEq "a refused MoveTo leaves the cursor", rs.RowNumber, CLng(1)
  rs.MoveTo 2
  CheckEq "MoveTo Count", rs.Value("a"), CLng(2)

  Set fresh = CreateObject("Quintera.resultset")
  On Error Resume Next
  Err.Clear
  fresh.MoveTo 1
  CheckErr "9: MoveTo on a fresh resultset", Err.Number, Err.Source, Err.Description, _
    9, "resultset", "Subscript out of range"
  On Error GoTo 0
  db.CloseDataBase
End Sub

' Errors of the platform keep their own number, source and description on
' their way out, also through the handler of Execute.
Sub PlatformErrors()
  Dim db, rs, fresh, n, errLine, ok, v
  Set db = CreateObject("Quintera.database")
  Set rs = CreateObject("Quintera.resultset")
  db.CreateDataBase gTmp, "platform"
  n = CLng(7)
  On Error Resume Next
  Err.Clear
  ok = db.Execute("SELECT 1 AS a, 2 AS A", rs, n)
  CheckErr "457: duplicate column names", Err.Number, Err.Source, Err.Description, _
    457, "Quintera", "This key is already associated with an element of this collection"
  On Error GoTo 0
  CheckEq "457 leaves LinesAffected", n, CLng(7)

  db.Execute "SELECT 1 AS a", rs
  On Error Resume Next
  Err.Clear
  v = rs.Value("b")
  CheckErr "5: Value of an unknown column name", Err.Number, Err.Source, Err.Description, _
    5, "Quintera", "Invalid procedure call or argument"
  Err.Clear
  v = rs.getIndexByName("a ")
  CheckErr "5: getIndexByName keeps trailing spaces", Err.Number, Err.Source, Err.Description, _
    5, "Quintera", "Invalid procedure call or argument"
  Err.Clear
  v = rs.Value(Null)
  CheckErr "94: Value(Null)", Err.Number, Err.Source, Err.Description, 94, "Quintera", "Invalid use of Null"
  Err.Clear
  v = rs.Value("99999999999")
  CheckErr "6: a column number beyond Long", Err.Number, Err.Source, Err.Description, 6, "Quintera", "Overflow"
  Err.Clear
  v = rs.Value(5)
  CheckErr "9: Value of a column outside the table", Err.Number, Err.Source, Err.Description, _
    9, "Quintera", "Subscript out of range"
  Err.Clear
  rs.ArrayValues = 5
  CheckErr "13: ArrayValues with a scalar", Err.Number, Err.Source, Err.Description, 13, "Quintera", "Type mismatch"
  On Error GoTo 0
  CheckEq "a refused ArrayValues leaves the table", rs.Count, CLng(1)

  Set fresh = CreateObject("Quintera.resultset")
  On Error Resume Next
  Err.Clear
  fresh.MoveFirst
  CheckErr "9: MoveFirst with no table is the platform's", Err.Number, Err.Source, Err.Description, _
    9, "Quintera", "Subscript out of range"
  Err.Clear
  v = fresh.Value(0)
  CheckErr "9: Value with no table", Err.Number, Err.Source, Err.Description, 9, "Quintera", "Subscript out of range"
  On Error GoTo 0

  Dim db2
  Set db2 = CreateObject("Quintera.database")
  db2.OpenDataBase gTmp & "platform.db"
  errLine = CLng(5)
  On Error Resume Next
  Err.Clear
  ok = db2.ExecuteAll(errLine)
  CheckErr "9: ExecuteAll with nothing queued", Err.Number, Err.Source, Err.Description, _
    9, "Quintera", "Subscript out of range"
  On Error GoTo 0
  CheckEq "ExecuteAll with nothing queued: ErrorLine 0", errLine, CLng(0)
  CheckEq "ExecuteAll with nothing queued rolled back", db2.Execute("BEGIN TRANSACTION"), True
  db2.Execute "ROLLBACK TRANSACTION"
  db2.CloseDataBase

  ' What the automation layer itself refuses.
  On Error Resume Next
  Err.Clear
  v = db.NoSuchMember
  CheckEq "an unknown member name: 438", Err.Number, CLng(438)
  Err.Clear
  db.Handle = 5
  Check "Handle has no write member", Err.Number <> 0
  On Error GoTo 0
  db.CloseDataBase
End Sub

On Error Resume Next
Err.Clear : FixedErrorsOfDatabase : Survived "fixed errors of database", Err.Number, Err.Source, Err.Description
Err.Clear : OutOfRangeOfResultset : Survived "MoveTo out of range", Err.Number, Err.Source, Err.Description
Err.Clear : PlatformErrors : Survived "platform errors", Err.Number, Err.Source, Err.Description
On Error GoTo 0
Finish "errors.vbs"
