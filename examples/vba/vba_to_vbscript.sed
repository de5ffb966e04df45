# Turns a VBA quickstart module into the VBScript that checks it under
# cscript: what VBScript lacks is taken out or replaced, the rest is kept
# as written.
#   - Attribute lines and type declarations ("As Long", "As Quintera.database")
#   - early-bound creation (New Quintera.x) becomes CreateObject("Quintera.x")
#   - named arguments (name:=value, given in order) become positional
#   - Debug.Print becomes WScript.Echo
#   - the folder line marked "quickstart-folder" takes the runner's folder
#   - Main is called at the end
/^Attribute /d
s/ As [A-Za-z][A-Za-z0-9_.]*//g
s/New Quintera\.\([A-Za-z]*\)/CreateObject("Quintera.\1")/g
s/[A-Za-z_][A-Za-z0-9_]*:=//g
s/Debug\.Print /WScript.Echo /
s/^\( *\)folder = .*' quickstart-folder$/\1folder = WScript.Arguments(0)/
$a\
Main
