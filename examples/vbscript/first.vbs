Set db = CreateObject("Quintera.database")
Set rs = CreateObject("Quintera.resultset")
db.CreateDataBase CreateObject("Scripting.FileSystemObject").GetSpecialFolder(2) & "\", "first"
db.Execute "SELECT 'Hello, world' AS greeting, 6 * 7 AS answer", rs
rs.MoveFirst                          ' from the header row onto row 1
WScript.Echo rs.Value("greeting") & ": " & rs.Value("answer")
db.CloseDataBase
