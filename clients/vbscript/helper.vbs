' Shared by the VBScript client suites; the build puts it in front of each
' suite (Wine's VBScript cannot load one file from another). Every check
' prints one ASCII line; Finish prints "N passed, N failed" and the
' completion marker that the runner looks for.
Option Explicit

Dim gPassed, gFailed, gTmp, gFso
gPassed = 0
gFailed = 0
' The scratch folder, ending in a separator, given by the runner.
gTmp = WScript.Arguments(0)
Set gFso = CreateObject("Scripting.FileSystemObject")

Sub Pass(name)
  gPassed = gPassed + 1
  WScript.Echo "ok   " & name
End Sub

Sub Fail(name, detail)
  gFailed = gFailed + 1
  WScript.Echo "FAIL " & name & ": " & detail
End Sub

Sub Check(name, condition)
  If condition Then
    Pass name
  Else
    Fail name, "condition is False"
  End If
End Sub

' Same type and same value; Null equals Null.
Sub CheckEq(name, actual, expected)
  Dim same
  same = False
  If VarType(actual) = VarType(expected) Then
    If IsNull(actual) Then
      same = True
    ElseIf IsObject(actual) Then
      same = actual Is expected
    Else
      same = (actual = expected)
    End If
  End If
  If same Then
    Pass name
  Else
    Fail name, "got " & Show(actual) & ", expected " & Show(expected)
  End If
End Sub

' A call made under On Error Resume Next raised exactly this error. Pass
' Err's fields as the arguments, read right after the call.
Sub CheckErr(name, number, source, description, eNumber, eSource, eDescription)
  If number = eNumber And source = eSource And description = eDescription Then
    Pass name
  Else
    Fail name, "raised " & number & " / " & Show(source) & " / " & Show(description) & _
         ", expected " & eNumber & " / " & Show(eSource) & " / " & Show(eDescription)
  End If
End Sub

' A section of the suite ran to its end: Err's number after the call.
Sub Survived(name, number, source, description)
  If number = 0 Then
    Pass name & " ran to its end"
  Else
    Fail name & " ran to its end", "stopped by " & number & " / " & Show(source) & " / " & Show(description)
  End If
End Sub

' A value as ASCII text with its type: characters outside printable ASCII
' become "?" (the console cannot show them anyway).
Function Show(v)
  Dim i, c, s
  If IsObject(v) Then
    Show = "<object " & TypeName(v) & ">"
  ElseIf IsNull(v) Then
    Show = "Null"
  ElseIf IsEmpty(v) Then
    Show = "Empty"
  ElseIf IsArray(v) Then
    Show = "<array>"
  Else
    s = ""
    For i = 1 To Len(CStr(v))
      c = Mid(CStr(v), i, 1)
      If Asc(c) >= 32 And Asc(c) < 127 Then
        s = s & c
      Else
        s = s & "?"
      End If
    Next
    Show = TypeName(v) & " """ & s & """"
  End If
End Function

Sub Finish(suite)
  WScript.Echo gPassed & " passed, " & gFailed & " failed"
  WScript.Echo "END OF SUITE " & suite
  If gFailed > 0 Then
    WScript.Quit 1
  End If
  WScript.Quit 0
End Sub

