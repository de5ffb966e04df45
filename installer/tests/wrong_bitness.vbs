' What a host of the other bitness sees when only one bitness of the
' component is registered: CreateObject raises 429, the platform's "cannot
' create object" error. The build puts clients/vbscript/helper.vbs in front.

Dim db
On Error Resume Next
Err.Clear
Set db = CreateObject("Quintera.database")
CheckEq "CreateObject of an unregistered bitness raises 429", Err.Number, CLng(429)
Check "and gives no object", IsEmpty(db)
On Error GoTo 0
Finish "wrong_bitness.vbs"
