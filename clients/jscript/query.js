// The road of a query, the command batch, omitted optional arguments,
// non-Latin text and member names in any letter case, late bound from
// JScript. JScript passes every argument by value, so in/out arguments
// are never written back here (the VBScript suite checks those).

section("road of a query", function () {
  var rs = new ActiveXObject("Quintera.resultset");
  var db = new ActiveXObject("Quintera.database");
  checkEq("new database: Handle", db.Handle, 0);
  checkEq("new database: DataBasePath", db.DataBasePath, "");
  checkEq("CreateDataBase(folder, name) answers true", db.CreateDataBase(tmp, "road"), true);
  checkEq("DataBasePath is folder + name + .db", db.DataBasePath, tmp + "road.db");
  check("Handle is not 0 while open", db.Handle !== 0);
  check("the database file exists", fso.FileExists(tmp + "road.db"));

  var n = 5;
  checkEq("Execute CREATE TABLE answers true",
          db.Execute("CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT, price REAL)", rs, n), true);
  db.Execute("INSERT INTO fruit(name, price) VALUES ('apple', 1.5), ('pear', 2.25), ('fig', NULL)");
  checkEq("Execute SELECT answers true",
          db.Execute("SELECT id, name, price FROM fruit ORDER BY id", rs, n), true);
  checkEq("a Long passed by value stays as it was", n, 5);
  checkEq("Count", rs.Count, 3);
  checkEq("Columns", rs.Columns, 3);
  checkEq("RowNumber after the load is the header row", rs.RowNumber, 0);
  checkEq("Value on the header row is the column name", rs.Value("name"), "name");

  var walk = "";
  while (rs.hasNext()) walk += rs.Value(0) + "=" + rs.Value("name") + ";";
  checkEq("hasNext walk sees rows 1 to 3", walk, "1=apple;2=pear;3=fig;");
  checkEq("RowNumber after the hasNext walk", rs.RowNumber, 4);

  rs.MoveFirst();
  rs.MoveBefore();
  walk = "";
  while (!rs.EOF()) {
    walk += rs.Value("name") + ";";
    rs.MoveNext();
  }
  checkEq("EOF/MoveNext walk sees rows 1 to 3", walk, "apple;pear;fig;");
  checkEq("EOF past the end answers true", rs.EOF(), true);

  rs.MoveTo(1);
  checkEq("INTEGER cell", rs.Value("id"), 1);
  checkEq("REAL cell", rs.Value("price"), 1.5);
  rs.MoveLast();
  checkEq("MoveLast goes to Count", rs.RowNumber, 3);
  checkEq("NULL cell arrives as null", rs.Value("price"), null);
  checkEq("getIndexByName", rs.getIndexByName("price"), 2);

  checkEq("CloseDataBase answers true", db.CloseDataBase(), true);
  checkEq("Handle is 0 after CloseDataBase", db.Handle, 0);
  checkEq("OpenDataBase with no argument reopens", db.OpenDataBase(), true);
  db.Execute("SELECT count(*) AS c FROM fruit", rs);
  rs.MoveFirst();
  checkEq("the rows are in the file", rs.Value("c"), 3);
  db.CloseDataBase();
});

section("command batch", function () {
  var db = new ActiveXObject("Quintera.database");
  var rs = new ActiveXObject("Quintera.resultset");
  db.CreateDataBase(tmp, "batch");
  db.Execute("CREATE TABLE t(x INTEGER)");
  checkEq("first addCommand answers 0", db.addCommand("INSERT INTO t VALUES (1)"), 0);
  checkEq("second addCommand answers 1", db.addCommand("INSERT INTO t VALUES (2)"), 1);
  checkEq("ExecuteAll commits and answers true", db.ExecuteAll(), true);
  db.addCommand("INSERT INTO t VALUES (10)");
  db.addCommand("");
  db.addCommand("INSERT INTO missing VALUES (1)");
  var errLine = -1;
  raises("failing batch raises the engine's error", function () { db.ExecuteAll(errLine); },
         -9995, "no such table: missing");
  db.Execute("SELECT sum(x) AS s FROM t", rs);
  rs.MoveFirst();
  checkEq("the failing batch is rolled back", rs.Value("s"), 3);
  checkEq("after the rollback a transaction can begin", db.Execute("BEGIN TRANSACTION"), true);
  db.Execute("ROLLBACK TRANSACTION");
  db.CloseDataBase();
});

section("omitted arguments", function () {
  var db = new ActiveXObject("Quintera.database");
  var rs = new ActiveXObject("Quintera.resultset");
  db.DataBasePath = tmp + "omitted.db";
  checkEq("CreateDataBase() opens DataBasePath", db.CreateDataBase(), true);
  check("CreateDataBase() created the file", fso.FileExists(tmp + "omitted.db"));
  checkEq("Execute with only the command", db.Execute("CREATE TABLE t(x)"), true);
  db.Execute("INSERT INTO t VALUES (1), (2)");
  db.Execute("SELECT x FROM t", rs);
  checkEq("Execute with LinesAffected omitted loads the resultset", rs.Count, 2);
  db.addCommand("INSERT INTO t VALUES (3)");
  checkEq("ExecuteAll()", db.ExecuteAll(), true);
  checkEq("CloseDataBase()", db.CloseDataBase(), true);
  checkEq("OpenDataBase()", db.OpenDataBase(), true);
  db.Execute("SELECT count(*) AS c FROM t", rs);
  rs.MoveFirst();
  checkEq("the omitted-argument calls all reached the file", rs.Value("c"), 3);
  db.CloseDataBase();
});

section("non-Latin text", function () {
  var db = new ActiveXObject("Quintera.database");
  var rs = new ActiveXObject("Quintera.resultset");
  db.CreateDataBase(tmp, "text");
  // U+4E2D, U+0416, U+00E9, U+1F600 (a surrogate pair).
  var s = "\u4E2D\u0416\u00E9\uD83D\uDE00";
  db.Execute("CREATE TABLE u(x TEXT)");
  db.Execute("INSERT INTO u VALUES ('" + s + "')");
  db.Execute("SELECT x, hex(x) AS h, x = char(20013, 1046, 233, 128512) AS same FROM u", rs);
  rs.MoveFirst();
  var back = rs.Value("x");
  checkEq("round trip: the same text", back, s);
  var codes = [];
  for (var i = 0; i < back.length; i++) codes.push(back.charCodeAt(i).toString(16));
  checkEq("round trip: UTF-16 code units", codes.join(" "), "4e2d 416 e9 d83d de00");
  checkEq("the engine received UTF-8", rs.Value("h"), "E4B8ADD096C3A9F09F9880");
  checkEq("the engine sees its own characters", rs.Value("same"), 1);

  db.Execute("SELECT 7 AS \"" + s + "\"", rs);
  rs.MoveFirst();
  checkEq("a non-Latin column name is found", rs.Value(s), 7);
  db.CloseDataBase();

  var db2 = new ActiveXObject("Quintera.database");
  checkEq("CreateDataBase with a non-Latin file name", db2.CreateDataBase(tmp, s), true);
  checkEq("DataBasePath with a non-Latin file name", db2.DataBasePath, tmp + s + ".db");
  check("the non-Latin file exists under its name", fso.FileExists(tmp + s + ".db"));
  db2.CloseDataBase();
});

section("letter case", function () {
  var db = new ActiveXObject("QUINTERA.DATABASE");
  var rs = new ActiveXObject("quintera.Resultset");
  db.databasepath = tmp + "case.db";
  checkEq("DATABASEPATH", db.DATABASEPATH, tmp + "case.db");
  checkEq("createdatabase", db.createdatabase(), true);
  checkEq("EXECUTE", db.EXECUTE("SELECT 1 AS One, 2 AS two", rs), true);
  checkEq("COUNT", rs.COUNT, 1);
  checkEq("HASNEXT", rs.HASNEXT(), true);
  checkEq("value", rs.value("ONE"), 1);
  checkEq("GetIndexByName", rs.GetIndexByName("TWO"), 1);
  checkEq("eof", rs.eof(), false);
  checkEq("CloseDatabase", db.CloseDatabase(), true);
});

finish("query.js");
