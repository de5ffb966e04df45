Attribute VB_Name = "QuickstartLate"
' Quickstart for VBA with late binding: no reference is needed, only
' Quintera.dll registered. Run Main; the output goes to the Immediate
' window.
'
' The database quickstart.db is made in the TEMP folder.
' The tests run this module as VBScript (vba_to_vbscript.sed); the typed
' declarations are not run there.
Option Explicit

' A text as an SQL literal: single quotes doubled, the whole quoted.
Function Sql(ByVal text As String) As String
    Sql = "'" & Replace(text, "'", "''") & "'"
End Function

' A cell as text; Null has no text of its own.
Function Show(ByVal value As Variant) As String
    If IsNull(value) Then
        Show = "NULL"
    Else
        Show = CStr(value)
    End If
End Function

Public Sub Main()
    Dim fso As Object
    Dim folder As String
    Dim db As Object
    Dim batch As Object
    Dim rs As Object
    Dim n As Long
    Dim errorLine As Long

    Set fso = CreateObject("Scripting.FileSystemObject")
    folder = Environ("TEMP") & "\" ' quickstart-folder
    If fso.FileExists(folder & "quickstart.db") Then fso.DeleteFile folder & "quickstart.db"

    Set db = CreateObject("Quintera.database")
    Set rs = CreateObject("Quintera.resultset")

    ' The folder ends in its separator; ".db" is appended to the name.
    db.CreateDataBase folder, "quickstart"
    Debug.Print "open: " & (db.Handle <> 0)

    db.Execute "CREATE TABLE fruit(id INTEGER PRIMARY KEY, name TEXT, price REAL)"

    ' Three inserts as one transaction: all of them or none.
    db.addCommand "INSERT INTO fruit(name, price) VALUES (" & Sql("apple") & ", 1.5)"
    db.addCommand "INSERT INTO fruit(name, price) VALUES (" & Sql("pear") & ", 2.25)"
    db.addCommand "INSERT INTO fruit(name, price) VALUES (" & Sql("O'Brien's fig") & ", NULL)"
    db.ExecuteAll
    Debug.Print "batch committed"

    ' n receives the number of rows.
    db.Execute "SELECT id, name, price FROM fruit ORDER BY id", rs, n
    Debug.Print n & " rows, " & rs.Columns & " columns"
    ' The cursor stands on the header row 0 after Execute: the first EOF
    ' steps onto row 1.
    Do While Not rs.EOF
        Debug.Print rs.Value("id") & " | " & rs.Value("name") & " | " & Show(rs.Value("price"))
        rs.MoveNext
    Loop

    ' One value: move onto the first data row before reading it.
    db.Execute "SELECT count(*) AS n, sum(price) AS total FROM fruit", rs
    rs.MoveFirst
    Debug.Print "count " & rs.Value("n") & ", total " & rs.Value("total") & " (" & TypeName(rs.Value("total")) & ")"

    ' Errors are raised: read them from Err.
    On Error Resume Next
    db.Execute "SELECT * FROM nowhere", rs
    Debug.Print "error " & Err.Number & " from " & Err.Source & ": " & Err.Description
    Err.Clear
    On Error GoTo 0

    ' A failing batch is rolled back; errorLine tells which command failed.
    ' A new object: the queue of db still holds the three inserts.
    Set batch = CreateObject("Quintera.database")
    batch.OpenDataBase folder & "quickstart.db"
    batch.addCommand "INSERT INTO fruit(name) VALUES ('kiwi')"
    batch.addCommand "INSERT INTO fruits(name) VALUES ('lime')"
    On Error Resume Next
    batch.ExecuteAll errorLine
    Debug.Print "batch failed at command " & errorLine & ": " & Err.Description
    Err.Clear
    On Error GoTo 0
    batch.CloseDataBase
    db.Execute "SELECT count(*) AS n FROM fruit", rs
    rs.MoveFirst
    Debug.Print "still " & rs.Value("n") & " rows"

    db.CloseDataBase
    Debug.Print "closed: " & (db.Handle = 0)
End Sub
