// The cost of a late-bound Value("name") call from JScript against the
// platform's own Scripting.Dictionary Item("name"), in one process: each
// round times an empty loop, the component's call and the dictionary's
// call, one after the other, so both meet the same machine state. Net
// cost = (loop with the call - empty loop) / calls. Prints one line per
// round and the medians; run by scripts/bench-scripts.sh.
//
//   cscript //nologo value_bench.js FOLDER CALLS ROUNDS ROWS
var args = WScript.Arguments;
var folder = args(0);
var calls = parseInt(args(1), 10);
var rounds = parseInt(args(2), 10);
var rows = parseInt(args(3), 10);

var db = new ActiveXObject("Quintera.database");
var rs = new ActiveXObject("Quintera.resultset");
db.OpenDataBase(folder + "\\value_bench_js.db");
db.Execute("DROP TABLE IF EXISTS t");
db.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)");
db.Execute("WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < " + rows +
  ") INSERT INTO t SELECT k, printf('name-%07d', k), k * 0.37 + 0.01, k % 1000 FROM c");
db.Execute("SELECT * FROM t", rs);
rs.MoveTo(1);
var dict = new ActiveXObject("Scripting.Dictionary");
dict.Add("name", rs.Value("name"));

function now() { return new Date().getTime(); }

function emptyLoop() {
  var x, t = now();
  for (var i = 0; i < calls; i++) x = i;
  return now() - t;
}
function valueLoop() {
  var x, t = now();
  for (var i = 0; i < calls; i++) x = rs.Value("name");
  return now() - t;
}
function itemLoop() {
  var x, t = now();
  for (var i = 0; i < calls; i++) x = dict.Item("name");
  return now() - t;
}
// Every row, every cell by name.
function walk() {
  var x, t = now();
  rs.MoveBefore();
  while (rs.hasNext()) {
    x = rs.Value("id");
    x = rs.Value("name");
    x = rs.Value("price");
    x = rs.Value("qty");
  }
  t = now() - t;
  rs.MoveTo(1);  // back on the row the other loops read
  return t;
}
function median(a) {
  var s = a.slice(0).sort(function (p, q) { return p - q; });
  var n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}
function us(ms) { return (ms * 1000 / calls).toFixed(3); }

var values = [], items = [], ratios = [], walks = [];
for (var r = 0; r < rounds; r++) {
  var e = emptyLoop();
  var v = valueLoop() - e;
  var d = itemLoop() - e;
  var w = walk();
  values.push(v); items.push(d); walks.push(w);
  ratios.push(d > 0 ? v / d : 0);
  WScript.Echo("round " + (r + 1) + ": Value " + us(v) + " us, Item " + us(d) +
    " us net, ratio " + ratios[r].toFixed(2) + "; walk of " + rows + " rows " + w + " ms");
}
WScript.Echo("jscript median: Value " + us(median(values)) + " us, Item " + us(median(items)) +
  " us net, ratio " + median(ratios).toFixed(2) + " (goal <= 0.50); walk " + median(walks) + " ms");
db.CloseDataBase();
