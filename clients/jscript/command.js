// Prepared commands late bound from JScript: values bound by name and
// position, rows as an array of arrays, a query into a resultset, and
// what JScript cannot do (it passes every argument by value, so outputs
// are never written back here).

section("command example", function () {
  var db = new ActiveXObject("Quintera.database");
  var rs = new ActiveXObject("Quintera.resultset");
  db.CreateDataBase(tmp, "command");
  db.Execute("CREATE TABLE person(name TEXT, age INTEGER)");

  var cmd = new ActiveXObject("Quintera.command");
  cmd.Prepare(db, "INSERT INTO person(name, age) VALUES (:name, ?2)");
  cmd.Parameter("name") = "O'Brien";
  cmd.Parameter(2) = 42;
  checkEq("Execute answers true", cmd.Execute(), true);
  checkEq("Changes", cmd.Changes, 1);
  checkEq("Parameter read by name", cmd.Parameter("name"), "O'Brien");
  checkEq("ParameterName(1)", cmd.ParameterName(1), ":name");
  cmd.Parameter(":name") = "'); DROP TABLE person; --";
  cmd.Parameter(2) = 30;
  cmd.Execute();
  checkEq("a JScript array of arrays gives ExecuteRows its rows",
          cmd.ExecuteRows([["a", 1]]), true);
  raises("a JScript array of values is no array of rows",
         function () { cmd.ExecuteRows(["a", 1]); }, 13, "Type mismatch");

  var q = new ActiveXObject("Quintera.command");
  q.Prepare(db, "SELECT name, age FROM person WHERE age > ? ORDER BY age");
  q.Parameter(1) = 20;
  checkEq("query answers true", q.Execute(rs), true);
  checkEq("query: Count", rs.Count, 2);
  rs.MoveFirst();
  checkEq("SQL in a value is stored as text", rs.Value("name"), "'); DROP TABLE person; --");
  rs.MoveNext();
  checkEq("a quote is stored as it is", rs.Value("name"), "O'Brien");

  raises("two statements are refused",
         function () { q.Prepare(db, "SELECT 1; SELECT 2"); }, -9993,
         "The command text must hold exactly one SQL statement");
  q.Prepare(db, "SELECT ?");
  db.CloseDataBase();
  raises("a closed database asks to prepare again",
         function () { q.Execute(rs); }, -9994,
         "The database connection of this command was closed or reopened: call Prepare again");
});

finish("command.js");
