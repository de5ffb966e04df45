// Rows and results the way JScript holds them: ExecuteValues with a
// JScript array, ExecuteRows with an array of arrays (and RowCount),
// ExecuteArray's array read through VBArray and given back (as it is and
// wrapped in a VBArray), and a streamed read with Step and Column.

section("rows example", function () {
  var db = new ActiveXObject("Quintera.database");
  db.CreateDataBase(tmp, "rows");
  db.Execute("CREATE TABLE sale(day DATETIME, item TEXT, amount REAL)");
  var ins = new ActiveXObject("Quintera.command");
  ins.Prepare(db, "INSERT INTO sale VALUES (?, ?, ?)");

  // A CSV import, one line per call.
  var lines = ["2024-01-01,apples,1.5", "2024-01-02,pears,2", "2024-01-03,plums,3.5"];
  for (var i = 0; i < lines.length; i++) {
    checkEq("ExecuteValues of line " + i, ins.ExecuteValues(lines[i].split(",")), true);
  }
  checkEq("ExecuteValues: the values stay bound", ins.Parameter(2), "plums");
  raises("ExecuteValues with too few values", function () { ins.ExecuteValues([1, 2]); },
         9, "Subscript out of range");

  // Chunks of rows as arrays of arrays; the last chunk partly filled.
  var chunk = [["2024-02-01", "fig", 4], ["2024-02-02", "kiwi", 5], ["", "", 0]];
  checkEq("ExecuteRows with an array of arrays", ins.ExecuteRows(chunk), true);
  db.Execute("DELETE FROM sale WHERE item = ''");
  checkEq("ExecuteRows with RowCount", ins.ExecuteRows(chunk, undefined, undefined, 1), true);
  raises("rows of different lengths", function () { ins.ExecuteRows([[1, 2, 3], [1, 2]]); },
         9, "Subscript out of range");

  // The whole result as one array, read through VBArray.
  var q = new ActiveXObject("Quintera.command");
  q.Prepare(db, "SELECT item, amount FROM sale ORDER BY rowid");
  var table = new VBArray(q.ExecuteArray());
  checkEq("ExecuteArray: two dimensions", table.dimensions(), 2);
  checkEq("ExecuteArray: rows 0..6", table.ubound(1), 6);
  checkEq("ExecuteArray: row 0 the column names", table.getItem(0, 1), "amount");
  checkEq("ExecuteArray: a cell", table.getItem(5, 0), "kiwi");
  // The array given back as rows: every row inserted again.
  var data = q.ExecuteArray(false);
  var copy = new ActiveXObject("Quintera.command");
  db.Execute("CREATE TABLE copy(item, amount)");
  copy.Prepare(db, "INSERT INTO copy VALUES (?, ?)");
  checkEq("ExecuteArray's array back into ExecuteRows", copy.ExecuteRows(data), true);

  // A streamed read.
  q.Prepare(db, "SELECT count(*) AS n, sum(amount) AS total FROM copy");
  checkEq("Step", q.Step(), true);
  checkEq("Column by name", q.Column("N"), 6);
  checkEq("Column by position", q.Column(2), 20);
  checkEq("ColumnName", q.ColumnName(2), "total");
  checkEq("ColumnType of an expression", q.ColumnType(1), "");
  checkEq("Step at the end", q.Step(), false);
  raises("Step after the end", function () { q.Step(); }, -9992,
         "The read has ended: call Reset or run the command again before Step");
  db.CloseDataBase();
});

section("VBArray arguments", function () {
  var db = new ActiveXObject("Quintera.database");
  db.CreateDataBase(tmp, "vbarray");
  db.Execute("CREATE TABLE src(item TEXT, amount REAL)");
  db.Execute("INSERT INTO src VALUES ('fig', 4), ('kiwi', 5.5), (NULL, 6)");
  db.Execute("CREATE TABLE copy(item, amount)");
  var q = new ActiveXObject("Quintera.command");
  q.Prepare(db, "SELECT item, amount FROM src ORDER BY rowid");
  var ins = new ActiveXObject("Quintera.command");
  ins.Prepare(db, "INSERT INTO copy VALUES (?, ?)");
  var count = new ActiveXObject("Quintera.command");
  count.Prepare(db, "SELECT count(*), total(amount), count(item) FROM copy");
  function copied() {
    count.Step();
    var got = count.Column(1) + " rows, " + count.Column(2) + ", " +
              count.Column(3) + " items";
    count.Reset();
    return got;
  }

  // A result handed to the script, wrapped in a VBArray, handed back.
  var rows = new VBArray(q.ExecuteArray(false));
  checkEq("ExecuteRows with a VBArray", ins.ExecuteRows(rows), true);
  checkEq("every row of the VBArray inserted", copied(), "3 rows, 15.5, 2 items");
  checkEq("ExecuteRows with a VBArray and RowCount",
          ins.ExecuteRows(rows, undefined, undefined, 2), true);
  checkEq("the first two rows inserted", copied(), "5 rows, 25, 4 items");
  raises("a VBArray of three columns for two parameters", function () {
    q.Prepare(db, "SELECT item, amount, 1 FROM src");
    ins.ExecuteRows(new VBArray(q.ExecuteArray(false)));
  }, 9, "Subscript out of range");
  checkEq("a refused VBArray inserts nothing", copied(), "5 rows, 25, 4 items");

  // One dimension: a dictionary's items, as ExecuteValues' values.
  var d = new ActiveXObject("Scripting.Dictionary");
  d.Add("a", "melon");
  d.Add("b", 7);
  checkEq("ExecuteValues with a VBArray", ins.ExecuteValues(new VBArray(d.Items())), true);
  checkEq("the VBArray's values bound in order", ins.Parameter(1) + "/" + ins.Parameter(2),
          "melon/7");
  checkEq("its row inserted", copied(), "6 rows, 32, 5 items");
  db.CloseDataBase();
});

finish("rows.js");
