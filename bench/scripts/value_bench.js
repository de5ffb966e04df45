// The cost of a late-bound Value("name") call from JScript on a TEXT cell
// against, in the same loop form, the bench's own do-nothing objects
// (QuinteraBench.Text returns a new 12-character BSTR, QuinteraBench.Empty
// returns Empty; bench_objects.dll) and the platform's own
// Scripting.Dictionary Item("name"), in one process: each round times an
// empty loop and each object's loop, one after the other, so all meet the
// same machine state. Every loop is a function that takes its object as an
// argument, as a script's own functions take theirs. Net cost = (loop with
// the call - empty loop) / calls; the component's own cost is its net cost
// less the text object's. Prints one line per round and the medians; run by
// scripts/bench-scripts.sh.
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

var textObject = new ActiveXObject("QuinteraBench.Text");
var emptyObject = new ActiveXObject("QuinteraBench.Empty");

function now() { return new Date().getTime(); }

function emptyLoop(n) {
  var x, t = now();
  for (var i = 0; i < n; i++) x = i;
  return now() - t;
}
function valueLoop(o, n) {
  var x, t = now();
  for (var i = 0; i < n; i++) x = o.Value("name");
  return now() - t;
}
function itemLoop(o, n) {
  var x, t = now();
  for (var i = 0; i < n; i++) x = o.Item("name");
  return now() - t;
}
// Every row, every cell by name.
function walk(o) {
  var x, t = now();
  o.MoveBefore();
  while (o.hasNext()) {
    x = o.Value("id");
    x = o.Value("name");
    x = o.Value("price");
    x = o.Value("qty");
  }
  t = now() - t;
  o.MoveTo(1);  // back on the row the other loops read
  return t;
}
function median(a) {
  var s = a.slice(0).sort(function (p, q) { return p - q; });
  var n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}
function us(ms) { return (ms * 1000 / calls).toFixed(3); }

function ratio(a, b) { return b > 0 ? a / b : 0; }

var values = [], texts = [], empties = [], items = [], overs = [];
var ratios = [], textRatios = [], emptyRatios = [], walks = [];
for (var r = 0; r < rounds; r++) {
  var e = emptyLoop(calls);
  var v = valueLoop(rs, calls) - e;
  var tx = valueLoop(textObject, calls) - e;
  var em = valueLoop(emptyObject, calls) - e;
  var d = itemLoop(dict, calls) - e;
  var w = walk(rs);
  values.push(v); texts.push(tx); empties.push(em); items.push(d);
  overs.push(v - tx); walks.push(w);
  ratios.push(ratio(v, d)); textRatios.push(ratio(tx, d));
  emptyRatios.push(ratio(em, d));
  WScript.Echo("round " + (r + 1) + ": Value " + us(v) + " us, text object " + us(tx) +
    " us, empty object " + us(em) + " us, Item " + us(d) + " us net; over the text object " +
    us(v - tx) + " us; ratio to Item " + ratios[r].toFixed(2) + "; walk of " + rows +
    " rows " + w + " ms");
}
WScript.Echo("jscript median: Value " + us(median(values)) + " us, text object " +
  us(median(texts)) + " us, empty object " + us(median(empties)) + " us, Item " +
  us(median(items)) + " us net; over the text object " + us(median(overs)) +
  " us (goal <= 0.060); ratios to Item: Value " + median(ratios).toFixed(2) +
  ", text object " + median(textRatios).toFixed(2) + ", empty object " +
  median(emptyRatios).toFixed(2) + "; walk " + median(walks) + " ms");
db.CloseDataBase();
