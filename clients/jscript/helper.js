// Shared by the JScript client suites; the build puts it in front of each
// suite. Every check prints one ASCII line; finish() prints
// "N passed, N failed" and the completion marker that the runner looks for.

var passed = 0;
var failed = 0;
// The scratch folder, ending in a separator, given by the runner.
var tmp = WScript.Arguments.Item(0);
var fso = new ActiveXObject("Scripting.FileSystemObject");

function pass(name) {
  passed++;
  WScript.Echo("ok   " + name);
}

function fail(name, detail) {
  failed++;
  WScript.Echo("FAIL " + name + ": " + detail);
}

function check(name, condition) {
  if (condition) pass(name); else fail(name, "condition is false");
}

// Same type and value (===).
function checkEq(name, actual, expected) {
  if (actual === expected) pass(name);
  else fail(name, "got " + show(actual) + ", expected " + show(expected));
}

// The HRESULT that a raised error number travels as: a number from 1 to
// 65535 as 0x800A0000 | n, a negative number as itself.
function hresultOf(number) {
  return number > 0 && number < 65536 ? (0x800A0000 | number) : number;
}

// fn() raises the error with this number and description. JScript hands
// the HRESULT to the script as e.number and the description as
// e.description and e.message.
function raises(name, fn, number, description) {
  try {
    fn();
  } catch (e) {
    if (e.number === hresultOf(number) && e.description === description &&
        e.message === description) {
      pass(name);
    } else {
      fail(name, "raised " + e.number + " (" + (e.number & 0xFFFF) + ") / " +
           show(e.description) + ", expected " + hresultOf(number) + " / " +
           show(description));
    }
    return;
  }
  fail(name, "nothing was raised");
}

// Runs one section of the suite; an error it does not expect ends the
// section and counts as a failure.
function section(name, fn) {
  try {
    fn();
    pass(name + " ran to its end");
  } catch (e) {
    fail(name + " ran to its end", "stopped by " + e.number + " / " + show(e.description));
  }
}

// A value as ASCII text with its type; other characters as \uXXXX.
function show(v) {
  if (typeof v !== "string") return typeof v + " " + String(v);
  var s = "";
  for (var i = 0; i < v.length; i++) {
    var c = v.charCodeAt(i);
    if (c >= 32 && c < 127) s += v.charAt(i);
    else s += "\\u" + ("000" + c.toString(16).toUpperCase()).slice(-4);
  }
  return "string \"" + s + "\"";
}

function finish(suite) {
  WScript.Echo(passed + " passed, " + failed + " failed");
  WScript.Echo("END OF SUITE " + suite);
  WScript.Quit(failed > 0 ? 1 : 0);
}

