' What the engine is built with, from VBScript: a table of SQL per module
' (full-text search, spatial, statistics, functions, declared types),
' encrypted files (key, wrong key, rekey, removal, nothing in the clear) and
' a backup with VACUUM INTO.

' The rows of a query as text: cells separated by "|", rows by ";", the
' header row first; or "error N: text".
Function Rows(db, sql)
  Dim rs, r, c, out
  Set rs = CreateObject("Quintera.resultset")
  On Error Resume Next
  Err.Clear
  db.Execute sql, rs
  If Err.Number <> 0 Then
    Rows = "error " & Err.Number & ": " & Err.Description
    Err.Clear
    Exit Function
  End If
  On Error GoTo 0
  out = ""
  rs.MoveFirst
  rs.MoveBefore
  For r = 0 To rs.Count
    For c = 0 To rs.Columns - 1
      If c > 0 Then out = out & "|"
      If IsNull(rs.Value(c)) Then
        out = out & "NULL"
      Else
        out = out & CStr(rs.Value(c))
      End If
    Next
    out = out & ";"
    rs.MoveNext
  Next
  Rows = out
End Function

' Runs setup (nothing when "") then checks the query's rows.
Sub CheckModule(name, db, setup, sql, expected)
  If setup <> "" Then db.Execute setup
  CheckEq name, Rows(db, sql), expected
End Sub

Sub ModuleTable()
  Dim db
  Set db = CreateObject("Quintera.database")
  db.CreateDataBase gTmp, "modules"

  CheckModule "FTS3: parentheses and NOT, ranked by matches", db, _
    "CREATE VIRTUAL TABLE f3 USING fts3(body);" & _
    "INSERT INTO f3(docid, body) VALUES (1, 'apple pie'), (2, 'pear tart and pear jam')," & _
    " (3, 'apple and banana'), (4, 'cherry pie')", _
    "SELECT docid FROM f3 WHERE f3 MATCH '(apple OR pear) NOT banana'" & _
    " ORDER BY length(offsets(f3)) DESC, docid", _
    "docid;2;1;"
  CheckModule "FTS4: prefix query", db, _
    "CREATE VIRTUAL TABLE f4 USING fts4(body, prefix='2');" & _
    "INSERT INTO f4(docid, body) VALUES (1, 'apples and apricots'), (2, 'applets'), (3, 'bananas')", _
    "SELECT docid FROM f4 WHERE f4 MATCH 'ap*' ORDER BY docid", _
    "docid;1;2;"
  CheckModule "FTS5: MATCH ordered by rank", db, _
    "CREATE VIRTUAL TABLE f5 USING fts5(body);" & _
    "INSERT INTO f5(rowid, body) VALUES (1, 'one apple among many other fruits in a very long basket')," & _
    " (2, 'apple apple apple'), (3, 'no fruit here')", _
    "SELECT rowid FROM f5 WHERE f5 MATCH 'apple' ORDER BY rank", _
    "rowid;2;1;"
  CheckModule "R*Tree: range query", db, _
    "CREATE VIRTUAL TABLE r USING rtree(id, minx, maxx, miny, maxy);" & _
    "INSERT INTO r VALUES (1, 0, 2, 0, 2), (2, 5, 6, 5, 6), (3, 8, 12, 1, 3), (4, -5, -1, 0, 1)", _
    "SELECT id FROM r WHERE minx >= 0 AND maxx <= 10 AND miny >= 0 AND maxy <= 10 ORDER BY id", _
    "id;1;2;"
  CheckModule "geopoly: containment", db, _
    "CREATE VIRTUAL TABLE g USING geopoly(name);" & _
    "INSERT INTO g(_shape, name) VALUES ('[[0,0],[10,0],[10,10],[0,10],[0,0]]', 'square')," & _
    " ('[[20,20],[30,20],[30,30],[20,20]]', 'triangle')", _
    "SELECT name FROM g WHERE geopoly_contains_point(_shape, 5, 5)", _
    "name;square;"
  CheckModule "dbstat: pages of a table", db, _
    "CREATE TABLE big(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n" & _
    " WHERE i < 500) INSERT INTO big SELECT printf('%0100d', i) FROM n", _
    "SELECT name, count(*) > 1 AS pages, sum(ncell) AS cells FROM dbstat WHERE name = 'big'" & _
    " AND pagetype = 'leaf' GROUP BY name", _
    "name|pages|cells;big|1|500;"
  CheckModule "percentile", db, _
    "CREATE TABLE p(x); INSERT INTO p VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)", _
    "SELECT median(x) AS m, percentile(x, 25) AS p25, percentile_disc(x, 0.5) AS d FROM p", _
    "m|p25|d;5.5|3.25|5;"
  CheckModule "soundex", db, "", _
    "SELECT soundex('Robert') AS a, soundex('Rupert') AS b, soundex('Tymczak') AS c", _
    "a|b|c;R163|R163|T522;"
  CheckModule "math functions", db, "", _
    "SELECT sqrt(16) AS r, pow(2, 10) AS p", _
    "r|p;4|1024;"
  CheckModule "STAT4 after ANALYZE", db, _
    "CREATE TABLE s(a, b); CREATE INDEX s_a ON s(a);" & _
    " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)" & _
    " INSERT INTO s SELECT i % 7, i FROM n; ANALYZE", _
    "SELECT DISTINCT idx FROM sqlite_stat4 WHERE tbl = 's'", _
    "idx;s_a;"
  CheckModule "declared types", db, _
    "CREATE TABLE d(id INTEGER PRIMARY KEY, name VARCHAR(20), at DATETIME)", _
    "SELECT name, type FROM pragma_table_info('d')", _
    "name|type;id|INTEGER;name|VARCHAR(20);at|DATETIME;"
  CheckModule "the column metadata option stays off", db, "", _
    "SELECT count(*) AS n FROM pragma_compile_options WHERE compile_options = 'ENABLE_COLUMN_METADATA'", _
    "n;0;"
  CheckModule "double-quoted strings as before", db, "", _
    "SELECT ""not a column"" AS v", "v;not a column;"
  CheckModule "foreign keys off by default as before", db, "", _
    "PRAGMA foreign_keys", "foreign_keys;0;"
  CheckModule "load_extension refused", db, "", _
    "SELECT load_extension('anything')", "error -9995: not authorized"
  db.CloseDataBase
End Sub

' The whole file as text, one character per byte.
Function FileBytes(path)
  Dim stream
  Set stream = gFso.OpenTextFile(path, 1)
  FileBytes = stream.ReadAll
  stream.Close
End Function

' Opens path on a new connection, runs first (nothing when ""), then the
' query's rows.
Function RowsOf(path, first, sql)
  Dim db
  Set db = CreateObject("Quintera.database")
  db.OpenDataBase path
  On Error Resume Next
  Err.Clear
  If first <> "" Then db.Execute first
  If Err.Number <> 0 Then
    RowsOf = "error " & Err.Number & ": " & Err.Description
    Err.Clear
    db.CloseDataBase
    Exit Function
  End If
  On Error GoTo 0
  RowsOf = Rows(db, sql)
  db.CloseDataBase
End Function

Sub EncryptedFiles()
  Dim db, path, q
  Set db = CreateObject("Quintera.database")
  db.CreateDataBase gTmp, "secret"
  path = db.DataBasePath
  db.Execute "PRAGMA key = 'correct horse'"
  db.Execute "CREATE TABLE ledger(amount REAL, note TEXT)"
  db.Execute "INSERT INTO ledger VALUES (1234.5, 'Quarterly bonus for Alice Smith')"
  db.CloseDataBase

  q = "SELECT amount, note FROM ledger"
  CheckEq "no key: refused", RowsOf(path, "", q), "error -9995: file is not a database"
  CheckEq "wrong key: refused", RowsOf(path, "PRAGMA key = 'battery staple'", q), _
    "error -9995: file is not a database"
  CheckEq "right key: the data", RowsOf(path, "PRAGMA key = 'correct horse'", q), _
    "amount|note;1234.5|Quarterly bonus for Alice Smith;"
  Check "the file holds no plaintext", _
    InStr(1, FileBytes(path), "Quarterly bonus", 0) = 0 And InStr(1, FileBytes(path), "ledger", 0) = 0

  RowsOf path, "PRAGMA key = 'correct horse'; PRAGMA rekey = 'new horse'", "SELECT 1"
  CheckEq "after rekey the old key is refused", RowsOf(path, "PRAGMA key = 'correct horse'", q), _
    "error -9995: file is not a database"
  CheckEq "after rekey the new key opens", RowsOf(path, "PRAGMA key = 'new horse'", q), _
    "amount|note;1234.5|Quarterly bonus for Alice Smith;"

  RowsOf path, "PRAGMA key = 'new horse'; PRAGMA rekey = ''", "SELECT 1"
  CheckEq "rekey to '' leaves a plain file", RowsOf(path, "", q), _
    "amount|note;1234.5|Quarterly bonus for Alice Smith;"
  Check "a plain file shows its content", InStr(1, FileBytes(path), "Quarterly bonus", 0) > 0
End Sub

Sub Backup()
  Dim db, copy
  Set db = CreateObject("Quintera.database")
  db.CreateDataBase gTmp, "live"
  db.Execute "PRAGMA journal_mode = WAL"
  db.Execute "BEGIN IMMEDIATE; CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3); COMMIT"
  copy = gTmp & "copy.db"
  db.Execute "VACUUM INTO '" & Replace(copy, "'", "''") & "'"
  db.Execute "INSERT INTO t VALUES (4)"
  db.CloseDataBase
  CheckEq "the copy passes integrity_check", RowsOf(copy, "", "PRAGMA integrity_check"), _
    "integrity_check;ok;"
  CheckEq "the copy holds the rows of its moment", RowsOf(copy, "", "SELECT count(*) AS n FROM t"), _
    "n;3;"
End Sub

On Error Resume Next
Err.Clear : ModuleTable : Survived "module table", Err.Number, Err.Source, Err.Description
Err.Clear : EncryptedFiles : Survived "encrypted files", Err.Number, Err.Source, Err.Description
Err.Clear : Backup : Survived "backup", Err.Number, Err.Source, Err.Description
On Error GoTo 0
Finish "modules.vbs"
