#!/usr/bin/env bash
# The MSI packages and side-by-side registration under Wine, in one fresh
# 64-bit prefix per run (creating one costs about 10 s):
#
#   test_packages.sh WORK SCENARIO...
#
# SCENARIO is one of
#   package-x64, package-x86  per machine and per user: msiexec /i ... /qn, the
#                             files, the registry entries, a VBScript client,
#                             msiexec /x ... /qn, then nothing of ours left
#                             (registry exports and file lists before and
#                             after); then an upgrade from an older package
#                             and a refused downgrade
#   side-by-side              x64 and x86 in one prefix, with regsvr32 and
#                             with the packages: removing one leaves the
#                             other working, removing both leaves nothing
# Settings come from the environment (installer/CMakeLists.txt sets them):
#   QT_WINE64, QT_WINE32     Wine loaders for 64-bit and 32-bit programs
#   QT_<ARCH>_BIN            folder with the built Quintera.dll, SQLite3VB.dll
#   QT_<ARCH>_MSI            the package, version QT_VERSION
#   QT_<ARCH>_OLD_MSI, QT_<ARCH>_NEW_MSI
#                            the upgrade pair: the same source with versions
#                            QT_OLD_VERSION < QT_NEW_VERSION (one of them is
#                            the package itself)
#   QT_HELPER                clients/vbscript/helper.vbs
#   QT_CLIENTS               the folder of client.vbs and wrong_bitness.vbs
# Prints one line per check and "N passed, N failed"; exits 1 on a failure.
set -u

work=$1
shift
scenarios=("$@")
prefix=$work/prefix
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
w64=$QT_WINE64
w32=$QT_WINE32

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
check() { # check NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# The identities the component registers.
clsid_database='{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}'
clsid_resultset='{27426F1F-9E5E-4552-8B39-F64C6156E999}'
iid_database='{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}'
iid_resultset='{409F456E-9237-42A9-860B-710475E25361}'
libid='{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}'
marshaler='{00020424-0000-0000-C000-000000000046}'
# Anything of ours in a registry export or a file list.
ours="quintera|sqlite3vb|${clsid_database:1:36}|${clsid_resultset:1:36}|${iid_database:1:36}|${iid_resultset:1:36}|${libid:1:36}"

# Wine programs write to files, not pipes (background processes of the
# first Wine process inherit its handles and would hold a pipe open).
out=$work/out.txt
log() { echo "     $*"; }

# loader ARCH: the Wine loader for programs of that bitness.
loader() { if [ "$1" = x64 ]; then echo "$w64"; else echo "$w32"; fi; }

# reg_value ARCH KEY [NAME]: the data of the value (default without NAME) as
# a program of that bitness sees it, or status 1. On a loaded machine one
# reg query in a long run now and then reads nothing of a value that the
# queries before and after it read; a value is missing only when three
# queries, half a second apart, all miss it.
reg_value() {
  local wine try
  wine=$(loader "$1")
  for try in 1 2 3; do
    [ "$try" -eq 1 ] || sleep 0.5
    if [ $# -ge 3 ]; then
      "$wine" reg query "$2" /v "$3" >"$out" 2>/dev/null || continue
    else
      "$wine" reg query "$2" /ve >"$out" 2>/dev/null || continue
    fi
    tr -d '\r' <"$out" | sed -n 's/^ \{4\}.*REG_[A-Z_]* \{4\}//p' | head -n 1
    return 0
  done
  return 1
}
has_key() { "$(loader "$1")" reg query "$2" >"$out" 2>&1; }

# expect ARCH KEY NAME|"" DATA: the value reads exactly DATA.
expect() {
  local data
  if [ -n "$3" ]; then data=$(reg_value "$1" "$2" "$3"); else data=$(reg_value "$1" "$2"); fi
  if [ $? -eq 0 ] && [ "$data" = "$4" ]; then
    pass "$1 view: $2 ${3:-@} = $4"
  else
    fail "$1 view: $2 ${3:-@} is '${data:-<missing>}', expected '$4'"
  fi
}

# The registration of ARCH with the module at DLL (a Windows path), as the
# module's DllRegisterServer and the packages write it.
expect_registered() {
  local arch=$1 dll=$2 os=win64
  [ "$arch" = x86 ] && os=win32
  expect "$arch" "HKCR\\CLSID\\$clsid_database\\InprocServer32" "" "$dll"
  expect "$arch" "HKCR\\CLSID\\$clsid_database\\InprocServer32" ThreadingModel Apartment
  expect "$arch" "HKCR\\CLSID\\$clsid_resultset\\InprocServer32" "" "$dll"
  expect "$arch" "HKCR\\CLSID\\$clsid_resultset\\ProgID" "" Quintera.resultset
  expect "$arch" 'HKCR\Quintera.database\CLSID' "" "$clsid_database"
  expect "$arch" 'HKCR\Quintera.resultset\CLSID' "" "$clsid_resultset"
  expect "$arch" "HKCR\\TypeLib\\$libid\\5.0" "" Quintera
  expect "$arch" "HKCR\\TypeLib\\$libid\\5.0\\409\\$os" "" "$dll"
  expect "$arch" "HKCR\\TypeLib\\$libid\\5.0\\0\\$os" "" "$dll"
  expect "$arch" "HKCR\\Interface\\$iid_database\\ProxyStubClsid32" "" "$marshaler"
  expect "$arch" "HKCR\\Interface\\$iid_resultset\\TypeLib" Version 5.0
}

# A Unix path as Wine shows it to Windows programs.
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
# The Unix path of a path on the prefix's drive C:.
cpath() { printf '%s/drive_c/%s' "$prefix" "$(printf '%s' "${1#C:\\}" | tr '\\' /)"; }

# client ARCH SUITE: runs the helper and the suite with cscript of that
# bitness from an empty scratch folder holding a decoy SQLite3VB.dll (the
# component must load the engine beside itself).
client() {
  local arch=$1 suite=$2 scratch=$work/scratch script=$work/$2
  rm -rf "$scratch"
  mkdir -p "$scratch"
  cat "$QT_HELPER" "$QT_CLIENTS/$suite" >"$script"
  cp "$QT_CLIENTS/$suite" "$scratch/SQLite3VB.dll"
  (cd "$scratch" && "$(loader "$arch")" cscript //nologo "$(winpath "$script")" \
    "$(winpath "$scratch/")" >"$out" 2>&1)
  local rc=$?
  tr -d '\r' <"$out" | sed 's/^/     | /'
  if [ $rc -eq 0 ] && tr -d '\r' <"$out" | grep -qx "END OF SUITE $suite" &&
      tr -d '\r' <"$out" | grep -Eqx '[1-9][0-9]* passed, 0 failed'; then
    pass "$arch client $suite"
  else
    fail "$arch client $suite (cscript exited $rc)"
  fi
}

# snapshot NAME: the registry export and the file list of drive C:.
snapshot() {
  "$w64" regedit /E "$(winpath "$work/$1.reg")" >"$out" 2>&1
  iconv -f UTF-16LE -t UTF-8 "$work/$1.reg" | tr -d '\r' >"$work/$1.txt"
  (cd "$prefix/drive_c" && find . | LC_ALL=C sort) >"$work/$1.files"
}

# What Wine's installer service leaves after the last package goes: its
# own empty bookkeeping keys and folder, which any Windows has.
installer_skeleton='^(\[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer(\\(Features|Products|UpgradeCodes))?\]|\[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\(UpgradeCodes|UserData|UserData\\S-1-5-[0-9-]+|UserData\\S-1-5-[0-9-]+\\(Components|Products))\]|\[HKEY_(CURRENT_USER|USERS\\S-1-5-[0-9-]+)\\Software\\Microsoft\\Installer(\\(Features|Products|UpgradeCodes))?\]|)$'

# nothing_left WHAT: compared with the snapshot "before", nothing of ours
# is in the registry or on drive C:, and nothing else was added but the
# installer's skeleton.
nothing_left() {
  snapshot after
  local left
  left=$(grep -Eic "$ours" "$work/after.txt")
  check "$1: no registry key or value of ours ($left lines)" [ "$left" -eq 0 ]
  left=$(grep -Eic "$ours" "$work/after.files")
  check "$1: no file of ours ($left)" [ "$left" -eq 0 ]
  # Every line added since "before" (values are timestamps and such of
  # Wine's own keys when they only changed).
  local added
  added=$(diff "$work/before.txt" "$work/after.txt" | sed -n 's/^> //p' |
    grep -Ev "$installer_skeleton" | grep '^\[' || true)
  if [ -z "$added" ]; then
    pass "$1: no key added but the installer's own"
  else
    fail "$1: keys added: $(echo "$added" | head -n 5 | tr '\n' ' ')"
  fi
  # The installer's package cache, and the user's program folder (made for
  # the first per-user install; Windows has it from the start).
  added=$(diff "$work/before.files" "$work/after.files" | sed -n 's/^> //p' |
    grep -Evx '\./windows/Installer|\./users/[^/]+/AppData/Local/Programs' || true)
  check "$1: no file or folder added but the installer's own ${added:+($added)}" [ -z "$added" ]
}

# msi ACTION MSI [PROPERTIES...]: msiexec quietly; the exit status. The
# msiexec of the package's bitness: Wine's 64-bit installer writes a 32-bit
# component's entries of keys both views share (ProgIDs) into a 32-bit copy
# of its own, which the 64-bit view never sees, where Windows (and Wine's
# 32-bit installer) write the one shared key.
msi() {
  local action=$1 package=$2 wine=$w64
  shift 2
  case $(basename "$package") in *-x86.msi) wine=$w32 ;; esac
  "$wine" msiexec "$action" "$(winpath "$package")" /qn "$@" >"$out" 2>&1
}
# absent ARCH KEY: the key does not exist in that bitness's view.
absent() { ! has_key "$1" "$2"; }

# The Uninstall entries of our products: "DisplayName|DisplayVersion" each.
products() {
  local key
  for view in 64 32; do
    "$w64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:$view >"$out" 2>&1 || continue
    for key in $(tr -d '\r' <"$out" | grep -E '^HKEY.*\\\{[0-9A-F-]+\}$'); do
      local name version
      name=$("$w64" reg query "$key" /v DisplayName /reg:$view 2>/dev/null | tr -d '\r' |
        sed -n 's/^ \{4\}DisplayName \{4\}REG_SZ \{4\}//p')
      case $name in Quintera*) ;; *) continue ;; esac
      version=$("$w64" reg query "$key" /v DisplayVersion /reg:$view 2>/dev/null | tr -d '\r' |
        sed -n 's/^ \{4\}DisplayVersion \{4\}REG_SZ \{4\}//p')
      echo "$name|$version"
    done
  done | sort -u
}

# expect_products WHAT EXPECTED: the products of ours, as products() lists
# them, one line each joined by a space, are EXPECTED.
expect_products() {
  local got
  got=$(products | tr '\n' ' ')
  got=${got% }
  if [ "$got" = "$2" ]; then
    pass "$1"
  else
    fail "$1: the products are '${got:-<none>}'"
    for view in 64 32; do
      "$w64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view >"$out" 2>&1
      echo "     the Uninstall key in the $view-bit view (reg exited $?):"
      tr -d '\r' <"$out" | grep -v '^$' | sed 's/^/     | /' | head -n 40
    done
  fi
}

same_files() { # same_files DIR: the installed files are the built ones
  cmp -s "$1/Quintera.dll" "$2/Quintera.dll" && cmp -s "$1/SQLite3VB.dll" "$2/SQLite3VB.dll"
}

package() {
  local arch=$1 bin msi old new pf dir
  if [ "$arch" = x64 ]; then
    bin=$QT_X64_BIN msi=$QT_X64_MSI old=$QT_X64_OLD_MSI new=$QT_X64_NEW_MSI
    pf='C:\Program Files\Quintera'
  else
    bin=$QT_X86_BIN msi=$QT_X86_MSI old=$QT_X86_OLD_MSI new=$QT_X86_NEW_MSI
    pf='C:\Program Files (x86)\Quintera'
  fi
  echo "== $arch package per machine: $(basename "$msi")"
  msi /i "$msi"
  check "msiexec /i $(basename "$msi") /qn exits 0" [ $? -eq 0 ]
  check "both DLLs in $pf, as built" same_files "$(cpath "$pf")" "$bin"
  expect_products "Product registered: Quintera ($arch) $QT_VERSION" "Quintera ($arch)|$QT_VERSION"
  expect_registered "$arch" "$pf\\Quintera.dll"
  client "$arch" client.vbs
  msi /x "$msi"
  check "msiexec /x /qn exits 0" [ $? -eq 0 ]
  nothing_left "$arch per machine, removed"

  echo "== $arch package per user (ALLUSERS empty)"
  # Wine's installer ignores MSIINSTALLPERUSER (Windows 7 and later read
  # ALLUSERS=2 MSIINSTALLPERUSER=1 as per user); an empty ALLUSERS is the
  # per-user request both understand. (Given from Unix, Wine would turn the
  # quotes of ALLUSERS="" into backslashes; ALLUSERS= says the same.)
  msi /i "$msi" ALLUSERS=
  check "msiexec /i ... ALLUSERS= /qn exits 0" [ $? -eq 0 ]
  dir=$(ls -d "$prefix"/drive_c/users/*/AppData/Local/Programs/Quintera* 2>/dev/null | head -n 1)
  local user_dir="Quintera"
  [ "$arch" = x86 ] && user_dir="Quintera (x86)"
  in_user_dir() { [ "$(basename "${dir:-none}")" = "$user_dir" ] && same_files "$dir" "$bin"; }
  check "both DLLs in the user's Programs\\$user_dir, as built" in_user_dir
  check "nothing under Program Files" [ ! -e "$(cpath "$pf")" ]
  check "the product is the user's (HKCU installer keys)" \
    has_key x64 'HKCU\Software\Microsoft\Installer\Products'
  client "$arch" client.vbs
  msi /x "$msi"
  check "msiexec /x /qn (per user) exits 0" [ $? -eq 0 ]
  nothing_left "$arch per user, removed"

  echo "== $arch upgrade: $QT_OLD_VERSION, then $QT_NEW_VERSION"
  msi /i "$old"
  check "older package $QT_OLD_VERSION installs" [ $? -eq 0 ]
  expect_products "Product registered: Quintera ($arch) $QT_OLD_VERSION" "Quintera ($arch)|$QT_OLD_VERSION"
  msi /i "$new"
  check "newer package $QT_NEW_VERSION installs over it" [ $? -eq 0 ]
  expect_products "one product installed: Quintera ($arch) $QT_NEW_VERSION" "Quintera ($arch)|$QT_NEW_VERSION"
  check "the new files in place" same_files "$(cpath "$pf")" "$bin"
  expect_registered "$arch" "$pf\\Quintera.dll"
  client "$arch" client.vbs
  msi /x "$new"
  check "msiexec /x /qn exits 0" [ $? -eq 0 ]
  nothing_left "$arch upgraded, removed"

  # On a fresh install: Wine's removal of the replaced product deletes the
  # whole upgrade-code key, so after an upgrade Wine finds no related
  # product any more (Windows keeps one entry per product).
  echo "== $arch downgrade refused: $QT_NEW_VERSION, then $QT_OLD_VERSION"
  msi /i "$new"
  check "package $QT_NEW_VERSION installs" [ $? -eq 0 ]
  msi /i "$old"
  check "the older package refuses to install over the newer one" [ $? -ne 0 ]
  expect_products "and the newer one stays" "Quintera ($arch)|$QT_NEW_VERSION"
  msi /x "$new"
  check "msiexec /x /qn exits 0" [ $? -eq 0 ]
  nothing_left "$arch downgrade refused, removed"
}

side_by_side() {
  echo "== side by side with regsvr32: x64 and x86, x86 removed first"
  local d64=$work/sbs/x64 d86=$work/sbs/x86
  rm -rf "$work/sbs"
  mkdir -p "$d64" "$d86"
  cp "$QT_X64_BIN/Quintera.dll" "$QT_X64_BIN/SQLite3VB.dll" "$d64/"
  cp "$QT_X86_BIN/Quintera.dll" "$QT_X86_BIN/SQLite3VB.dll" "$d86/"
  (cd "$d64" && "$w64" regsvr32 /s Quintera.dll >"$out" 2>&1)
  check "regsvr32 /s x64 Quintera.dll exits 0" [ $? -eq 0 ]
  (cd "$d86" && "$w32" regsvr32 /s Quintera.dll >"$out" 2>&1)
  check "SysWOW64 regsvr32 /s x86 Quintera.dll exits 0" [ $? -eq 0 ]
  client x64 client.vbs
  client x86 client.vbs
  (cd "$d86" && "$w32" regsvr32 /s /u Quintera.dll >"$out" 2>&1)
  check "regsvr32 /s /u x86 exits 0" [ $? -eq 0 ]
  expect_registered x64 "$(winpath "$d64/Quintera.dll")"
  check "x86 classes gone" absent x86 "HKCR\\CLSID\\$clsid_database"
  check "x86 type library entry gone" absent x64 "HKCR\\TypeLib\\$libid\\5.0\\409\\win32"
  client x64 client.vbs
  client x86 wrong_bitness.vbs
  (cd "$d64" && "$w64" regsvr32 /s /u Quintera.dll >"$out" 2>&1)
  check "regsvr32 /s /u x64 exits 0" [ $? -eq 0 ]
  rm -rf "$work/sbs"
  nothing_left "regsvr32 side by side, both removed"

  echo "== side by side with the packages: x64 and x86, x64 removed first"
  msi /i "$QT_X64_MSI"
  check "x64 package installs" [ $? -eq 0 ]
  msi /i "$QT_X86_MSI"
  check "x86 package installs beside it" [ $? -eq 0 ]
  expect_products "two products" "Quintera (x64)|$QT_VERSION Quintera (x86)|$QT_VERSION"
  client x64 client.vbs
  client x86 client.vbs
  msi /x "$QT_X64_MSI"
  check "x64 package removed" [ $? -eq 0 ]
  expect_registered x86 'C:\Program Files (x86)\Quintera\Quintera.dll'
  check "x64 classes gone" absent x64 "HKCR\\CLSID\\$clsid_database"
  check "x64 type library entry gone" absent x64 "HKCR\\TypeLib\\$libid\\5.0\\409\\win64"
  client x86 client.vbs
  client x64 wrong_bitness.vbs
  msi /x "$QT_X86_MSI"
  check "x86 package removed" [ $? -eq 0 ]
  nothing_left "packages side by side, both removed"
}

rm -rf "$work"
mkdir -p "$work"
echo "== fresh 64-bit prefix $prefix"
"$w64" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >"$out" 2>&1
# One Wine session for the whole run: a program that waits for a line on a
# pipe of this script's keeps it open until the exit. A session ends once
# its last program has, and on a loaded machine the pauses between
# programs (registry exports compared, files listed) were now and then
# long enough: the system processes of the next session add keys of their
# own (a video key under a new GUID, network cards, RunServices), which
# the comparison with the snapshot "before" counted as ours, and a reg
# query run at once after msiexec now and then failed without a word or
# missed the product just installed (the same query found it 2 s later).
mkfifo "$work/session"
exec 7<>"$work/session"
"$w64" cmd /c "set /p line=" <"$work/session" >/dev/null 2>&1 &
session=$!
trap 'echo >&7; wait "$session"' EXIT
# Wine's script engines register their own type libraries when first
# loaded: a first run of each cscript, before the snapshot, keeps those
# out of the comparison.
client x64 wrong_bitness.vbs >/dev/null
client x86 wrong_bitness.vbs >/dev/null
passed=0
snapshot before
for s in "${scenarios[@]}"; do
  case $s in
    package-x64) package x64 ;;
    package-x86) package x86 ;;
    side-by-side) side_by_side ;;
    *) fail "unknown scenario $s" ;;
  esac
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
