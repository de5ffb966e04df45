// Quickstart: a database file, a table, a batch in one transaction, a
// query walked row by row, and errors caught with try/catch.
//
//   cscript //nologo quickstart.js [folder\]
//
// The database quickstart.db is made in the folder given (ending in "\"),
// else in the temporary folder. Needs Quintera.dll registered.
// JScript passes arguments by value: it never receives the row count of
// Execute or the failing command's index of ExecuteAll (ask SQL instead).

var fso = new ActiveXObject("Scripting.FileSystemObject");
var folder = WScript.Arguments.length > 0 ? WScript.Arguments.Item(0)
                                          : fso.GetSpecialFolder(2) + "\\";
if (fso.FileExists(folder + "quickstart.db")) fso.DeleteFile(folder + "quickstart.db");

// A text as an SQL literal: single quotes doubled, the whole quoted.
function sql(text) {
  return "'" + String(text).replace(/'/g, "''") + "'";
}

// The error number as VBScript shows it: JScript gives the HRESULT, which
// is 0x800A0000 | n for a positive number n.
function errorNumber(e) {
  return (e.number >>> 16) == 0x800A ? e.number & 0xFFFF : e.number;
}

var db = new ActiveXObject("Quintera.database");
var rs = new ActiveXObject("Quintera.resultset");

// The folder ends in its separator; ".db" is appended to the name.
db.CreateDataBase(folder, "quickstart");
WScript.Echo("open: " + (db.Handle != 0));

db.Execute("CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT, price REAL)");

// Three inserts as one transaction: all of them or none.
db.addCommand("INSERT INTO fruit(name, price) VALUES (" + sql("apple") + ", 1.5)");
db.addCommand("INSERT INTO fruit(name, price) VALUES (" + sql("pear") + ", 2.25)");
db.addCommand("INSERT INTO fruit(name, price) VALUES (" + sql("O'Brien's fig") + ", NULL)");
db.ExecuteAll();
WScript.Echo("batch committed");

// Methods take parentheses, properties none (rs.Count, rs.Columns).
db.Execute("SELECT id, name, price FROM fruit ORDER BY id", rs);
WScript.Echo(rs.Count + " rows, " + rs.Columns + " columns");
// The cursor stands on the header row 0 after Execute: every hasNext()
// moves on one row, the first onto row 1.
while (rs.hasNext()) {
  var price = rs.Value("price");
  WScript.Echo(rs.Value("id") + " | " + rs.Value("name") + " | " + (price === null ? "NULL" : price));
}

// One value: move onto the first data row before reading it.
db.Execute("SELECT count(*) AS n, sum(price) AS total FROM fruit", rs);
rs.MoveFirst();
WScript.Echo("count " + rs.Value("n") + ", total " + rs.Value("total") + " (" + typeof rs.Value("total") + ")");

// The rows a write changed: SQL's changes(), on the same object.
db.Execute("UPDATE fruit SET price = price * 2 WHERE price IS NOT NULL");
db.Execute("SELECT changes() AS n", rs);
rs.MoveFirst();
WScript.Echo("doubled " + rs.Value("n") + " prices");

// Errors are raised: e.number and e.description (JScript has no source).
try {
  db.Execute("SELECT * FROM nowhere", rs);
} catch (e) {
  WScript.Echo("error " + errorNumber(e) + ": " + e.description);
}
try {
  rs.Value("nope");
} catch (e) {
  WScript.Echo("error " + errorNumber(e) + " (e.number " + e.number + "): " + e.description);
}

// A failing batch is rolled back. A new object: the queue of db still
// holds the three inserts.
var batch = new ActiveXObject("Quintera.database");
batch.OpenDataBase(folder + "quickstart.db");
batch.addCommand("INSERT INTO fruit(name) VALUES ('kiwi')");
batch.addCommand("INSERT INTO fruits(name) VALUES ('lime')");
try {
  batch.ExecuteAll();
} catch (e) {
  WScript.Echo("batch failed: " + e.description);
}
batch.CloseDataBase();
db.Execute("SELECT count(*) AS n FROM fruit", rs);
rs.MoveFirst();
WScript.Echo("still " + rs.Value("n") + " rows");

db.CloseDataBase();
WScript.Echo("closed: " + (db.Handle == 0));
