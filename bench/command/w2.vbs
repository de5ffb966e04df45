' W2 from VBScript: 100k INSERTs through one command.ExecuteRows call
' against 100k database.Execute calls (each in one transaction), on fresh
' tables in the folder given as the argument. Prints the seconds of each
' (Timer around the calls alone; the array and the texts are built
' before). The arrays have fixed bounds: Wine's VBScript cannot ReDim a
' two-dimensional array.
'
'   cscript //nologo w2.vbs FOLDER
Const n = 100000
Dim folder, db, cmd, rows(99999, 3), texts(99999), k, t0, tRows, tExec, errLine, lines
folder = WScript.Arguments(0)

Set db = CreateObject("Quintera.database")
db.CreateDataBase folder, "w2vbs"
db.Execute "DROP TABLE IF EXISTS a"
db.Execute "DROP TABLE IF EXISTS b"
db.Execute "CREATE TABLE a(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)"
db.Execute "CREATE TABLE b(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER)"

For k = 1 To n
  rows(k - 1, 0) = k
  rows(k - 1, 1) = "name-" & Right("0000000" & k, 7)
  rows(k - 1, 2) = k + 0.25
  rows(k - 1, 3) = k Mod 1000
  texts(k - 1) = "INSERT INTO b VALUES (" & k & ", 'name-" & Right("0000000" & k, 7) & "', " & k & ".25, " & (k Mod 1000) & ")"
Next

Set cmd = CreateObject("Quintera.command")
cmd.Prepare db, "INSERT INTO a VALUES (?, ?, ?, ?)"
t0 = Timer
cmd.ExecuteRows rows, errLine, lines
tRows = Timer - t0

t0 = Timer
db.Execute "BEGIN TRANSACTION"
For k = 0 To n - 1
  db.Execute texts(k)
Next
db.Execute "COMMIT TRANSACTION"
tExec = Timer - t0

WScript.Echo "ExecuteRows " & lines & " rows: " & FormatNumber(tRows, 3) & " s"
WScript.Echo "db.Execute x " & n & ": " & FormatNumber(tExec, 3) & " s"
WScript.Echo "ratio: " & FormatNumber(tExec / tRows, 1)
db.CloseDataBase
