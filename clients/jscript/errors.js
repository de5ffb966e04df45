// Every fixed error and errors of the platform, as JScript receives them:
// e.number is the HRESULT (a negative number as itself, a number n from 1
// to 65535 as 0x800A0000 | n) and e.description the text.

var kCannotCreate = "Impossible to Create Database...Analyze the Path";
var kFileNotCreated = "Can't to Create the DataBase file...";
var kCannotOpen = "Impossible to Open Database...Analyze the Path";

section("fixed errors of database", function () {
  var db = new ActiveXObject("Quintera.database");
  raises("-9999: CreateDataBase() with no stored path", function () { db.CreateDataBase(); },
         -9999, kCannotCreate);
  raises("-9999: a folder of spaces", function () { db.CreateDataBase("  ", "x"); }, -9999, kCannotCreate);
  raises("-9999: the name omitted", function () { db.CreateDataBase(tmp); }, -9999, kCannotCreate);
  checkEq("-9999 leaves DataBasePath empty", db.DataBasePath, "");
  raises("-9998: a folder that does not exist",
         function () { db.CreateDataBase(tmp + "no such folder\\", "x"); }, -9998, kFileNotCreated);
  checkEq("-9998 keeps the built path", db.DataBasePath, tmp + "no such folder\\x.db");
  db.CloseDataBase();

  var db2 = new ActiveXObject("Quintera.database");
  raises("-9998 from inside OpenDataBase",
         function () { db2.OpenDataBase(tmp + "no such folder\\y.db"); }, -9998, kFileNotCreated);
  db2.CloseDataBase();

  var db3 = new ActiveXObject("Quintera.database");
  raises("-9997: OpenDataBase() with no stored path", function () { db3.OpenDataBase(); },
         -9997, kCannotOpen);

  var db4 = new ActiveXObject("Quintera.database");
  var rs = new ActiveXObject("Quintera.resultset");
  db4.CreateDataBase(tmp, "errors");
  raises("-9995 carries the engine's text", function () { db4.Execute("SELEKT 1", rs); },
         -9995, "near \"SELEKT\": syntax error");
  raises("-9995 with only the command", function () { db4.Execute("SELECT * FROM nowhere"); },
         -9995, "no such table: nowhere");
  checkEq("the connection stays usable", db4.Execute("SELECT 1", rs), true);
  db4.CloseDataBase();
});

section("MoveTo out of range", function () {
  var db = new ActiveXObject("Quintera.database");
  var rs = new ActiveXObject("Quintera.resultset");
  db.CreateDataBase(tmp, "range");
  db.Execute("SELECT 1 AS a UNION ALL SELECT 2", rs);
  rs.MoveTo(2);
  raises("9: MoveTo(0)", function () { rs.MoveTo(0); }, 9, "Subscript out of range");
  raises("9: MoveTo(Count + 1)", function () { rs.MoveTo(3); }, 9, "Subscript out of range");
  checkEq("a refused MoveTo leaves the cursor", rs.RowNumber, 2);
  var fresh = new ActiveXObject("Quintera.resultset");
  raises("9: MoveTo on a fresh resultset", function () { fresh.MoveTo(1); }, 9, "Subscript out of range");
  db.CloseDataBase();
});

section("platform errors", function () {
  var db = new ActiveXObject("Quintera.database");
  var rs = new ActiveXObject("Quintera.resultset");
  db.CreateDataBase(tmp, "platform");
  raises("457: duplicate column names", function () { db.Execute("SELECT 1 AS a, 2 AS A", rs); },
         457, "This key is already associated with an element of this collection");
  db.Execute("SELECT 1 AS a", rs);
  raises("5: Value of an unknown column name", function () { rs.Value("b"); },
         5, "Invalid procedure call or argument");
  raises("94: Value(null)", function () { rs.Value(null); }, 94, "Invalid use of Null");
  raises("6: a column number beyond Long", function () { rs.Value("99999999999"); }, 6, "Overflow");
  raises("13: ArrayValues with a scalar", function () { rs.ArrayValues = 5; }, 13, "Type mismatch");
  raises("13: ArrayValues with a JScript array", function () { rs.ArrayValues = [1, 2]; }, 13, "Type mismatch");
  checkEq("a refused ArrayValues leaves the table", rs.Count, 1);
  var fresh = new ActiveXObject("Quintera.resultset");
  raises("9: MoveFirst with no table", function () { fresh.MoveFirst(); }, 9, "Subscript out of range");
  var db2 = new ActiveXObject("Quintera.database");
  db2.OpenDataBase(tmp + "platform.db");
  raises("9: ExecuteAll with nothing queued", function () { db2.ExecuteAll(); }, 9, "Subscript out of range");
  db2.CloseDataBase();
  db.CloseDataBase();
});

finish("errors.js");
