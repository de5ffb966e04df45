// The component as a JScript client sees it: new ActiveXObject, errors as
// exceptions. Argument 0: a folder for database files, ending in a
// separator. Prints one line per failed check, then "ALL PASSED <n>" or
// "FAILED <k> OF <n>"; the runner requires the former.
var checks = 0, failures = 0;

function check(name, got, want) {
  checks++;
  if (typeof got !== typeof want || got !== want) {
    failures++;
    WScript.Echo("FAIL " + name + ": [" + got + "] (" + typeof got +
                 "), expected [" + want + "] (" + typeof want + ")");
  }
}

// "number | description" of what `f` raised, or "no error". JScript's
// error objects carry no Source (the VBScript suite checks it). A platform
// error n arrives as the status 0x800A0000 | n, which JScript shows as is.
function outcome(f) {
  try {
    f();
  } catch (e) {
    var n = e.number;
    if ((n & 0xFFFF0000) === (0x800A0000 | 0)) n = n & 0xFFFF;
    return n + " | " + e.description;
  }
  return "no error";
}

var folder = WScript.Arguments(0);
var db = new ActiveXObject("Quintera.database");
var rs = new ActiveXObject("Quintera.resultset");

// The road of a query.
check("create", db.CreateDataBase(folder, "road"), true);
check("path", db.DataBasePath, folder + "road.db");
check("create table", db.Execute("CREATE TABLE t(a INTEGER, b TEXT)"), true);
check("insert", db.Execute("INSERT INTO t VALUES (1, 'x'), (2, 'y')"), true);
check("select", db.Execute("SELECT a, b FROM t ORDER BY a", rs), true);
check("count", rs.Count, 2);
check("columns", rs.Columns, 2);
var walked = "";
while (rs.hasNext()) walked += rs.Value("a") + rs.Value(1) + "/";
check("walk", walked, "1x/2y/");
check("eof", rs.EOF(), true);

// Omitted optional arguments and names in any letter case.
check("close", db.CloseDataBase(), true);
check("open stored", db.OpenDataBase(), true);
check("create stored", db.createdatabase(), true);
check("handle", db.HANDLE > 0, true);
check("mixed", db.eXecute("SELECT b FROM t WHERE a = 2", rs), true);
rs.movefirst();
check("mixed value", rs.value("B"), "y");

// Non-Latin text, with a character beyond the basic plane.
var text = "\u4E2D\u6587 \u00E9\u03A9\u0416\uD83D\uDE00";
check("insert text", db.Execute("INSERT INTO t VALUES (3, '" + text + "')"), true);
check("read text", db.Execute("SELECT b, hex(b) AS h FROM t WHERE a = 3", rs), true);
rs.MoveFirst();
check("text", rs.Value("b"), text);
check("bytes", rs.Value("h"), "E4B8ADE6968720C3A9CEA9D096F09F9880");

// The batch and its failure.
check("queue", db.addCommand("INSERT INTO t(a) VALUES (10)"), 0);
db.addCommand("INSERT INTO nope VALUES (1)");
check("batch failure", outcome(function () { db.ExecuteAll(); }),
      "-9995 | no such table: nope");
check("rolled back", db.Execute("SELECT a FROM t WHERE a = 10", rs), true);
check("nothing kept", rs.Count, 0);

// Fixed errors and a platform error, with their fields.
var fresh = new ActiveXObject("Quintera.database");
check("-9999", outcome(function () { fresh.CreateDataBase("", "x"); }),
      "-9999 | Impossible to Create Database...Analyze the Path");
check("-9997", outcome(function () { fresh.OpenDataBase(); }),
      "-9997 | Impossible to Open Database...Analyze the Path");
check("-9995", outcome(function () { db.Execute("SELEC 1"); }),
      "-9995 | near \"SELEC\": syntax error");
rs = new ActiveXObject("Quintera.resultset");
check("9", outcome(function () { rs.MoveTo(1); }),
      "9 | Subscript out of range");
db.CloseDataBase();

WScript.Echo(failures === 0 ? "ALL PASSED " + checks
                            : "FAILED " + failures + " OF " + checks);
