#!/usr/bin/env bash
# The release artifacts as a user gets them, from scripts/release.sh
# --reuse (the builds CI has already made):
#   1. a second run gives the same bytes for every file of dist/;
#   2. SHA256SUMS verifies;
#   3. the SBOM names Quintera and the engine's amalgamation with versions
#      and source checksums (as scripts/fetch-sqlite3mc.sh, or
#      fetch-sqlite.sh without ciphers, fetches it),
#      each artifact with its checksum, and exactly the files each artifact
#      holds, with theirs;
#   4. lintian accepts the Debian packages with no error;
#   5. the MSI tables: every DLL with its version record's version and a
#      language, the licence notices, the components as installer/README.md
#      decides (the shared one: one code, 32-bit, in both packages);
#   6. as root, the Debian packages install with dpkg, the engine's debug
#      file is where the debugger looks, and purging leaves nothing;
#   7. under Wine, in one fresh prefix: each MSI installs (the DLLs and
#      notices in place, a client runs) and uninstalls; each zip's
#      register.cmd, run from a prompt of the other bitness, registers the
#      DLLs with the right regsvr32 (a client runs), unregister.cmd
#      removes them.
# Ends with "release: N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
dist=$root/dist
passed=0
failed=0
pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failed=$((failed + 1)); }
check() { # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
finish() {
  echo "release: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
work=$(mktemp -d /tmp/quintera-release-test.XXXXXX)
cleanup() {
  [ -n "${session:-}" ] && { echo >&7; wait "$session"; }
  rm -rf "$work"
}
trap cleanup EXIT

echo "== scripts/release.sh --reuse, twice"
if ! bash scripts/release.sh --reuse >"$work/release1.log" 2>&1; then
  tail -n 30 "$work/release1.log"
  fail "release.sh --reuse"
  finish
fi
cp -a "$dist" "$work/first"
if bash scripts/release.sh --reuse >"$work/release2.log" 2>&1; then
  differ=$(cd "$dist" && for f in *; do cmp -s "$f" "$work/first/$f" || echo "$f"; done)
  check "the same bytes again${differ:+ (differ: $(echo $differ))}" [ -z "$differ" ]
else
  tail -n 30 "$work/release2.log"
  fail "release.sh --reuse, second run"
fi
sed -n '/^== dist/,$p' "$work/release2.log" | sed 's/^/  /'
version=$(sed -n 's/^project(Quintera VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

echo "== checksums"
check "SHA256SUMS verifies" sh -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"
listed=$(cut -c67- "$dist/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')
present=$(cd "$dist" && ls | grep -vx SHA256SUMS | LC_ALL=C sort | tr '\n' ' ')
check "SHA256SUMS lists every artifact" [ "$listed" = "$present" ]

echo "== SBOM"
# Each artifact unpacked here, apart from the release script's own.
for f in "$dist"/*; do
  u=$work/unpacked/$(basename "$f")
  mkdir -p "$u"
  case $f in
    *.deb | *.ddeb) dpkg-deb -x "$f" "$u" ;;
    *.msi) (cd "$u" && msiextract "$f" >/dev/null) ;;
    *.zip) unzip -q "$f" -d "$u" ;;
  esac
done
# The engine's amalgamation as its fetch script records it.
if grep -q '^QUINTERA_SQLITE_CIPHERS:BOOL=ON' build/release/CMakeCache.txt; then
  fetch=scripts/fetch-sqlite3mc.sh source=SPDXRef-Package-SQLite3MultipleCiphers
  sqlite_version=$(sed -n 's/^RELEASE=sqlite3mc-[^-]*-//p' $fetch)
else
  fetch=scripts/fetch-sqlite.sh source=SPDXRef-Package-SQLite
  sqlite_version=$(sed -n 's/^SQLITE_VERSION=//p' $fetch)
fi
tarball_sha256=$(sed -n 's/^TARBALL_SHA256=//p' $fetch)
sbom_check=$(python3 - "$dist" "$work/unpacked" "$version" "$sqlite_version" "$tarball_sha256" "$source" <<'PY'
import hashlib, json, os, sys
dist, unpacked, version, sqlite_version, tarball, source = sys.argv[1:]
doc = json.load(open(os.path.join(dist, f"quintera-{version}.spdx.json")))
problems = []
packages = {p["SPDXID"]: p for p in doc["packages"]}
files = {f["SPDXID"]: f for f in doc["files"]}
def sha(path, alg="sha256"):
    return hashlib.new(alg, open(path, "rb").read()).hexdigest()
def sums(entry):
    return {c["algorithm"]: c["checksumValue"] for c in entry.get("checksums", [])}
q = packages.get("SPDXRef-Package-Quintera")
s = packages.get("SPDXRef-Package-SQLite")
e = packages.get(source)
if not q or q.get("versionInfo") != version or not sums(q).get("SHA256"):
    problems.append("Quintera: no version or source checksum")
if not s or s.get("versionInfo") != sqlite_version:
    problems.append(f"SQLite: not version {sqlite_version}")
if not e or not e.get("versionInfo") or sums(e).get("SHA256") != tarball:
    problems.append(f"{source}: no version or not the fetched tarball's checksum")
contains = {}
for r in doc["relationships"]:
    if r["relationshipType"] == "CONTAINS" and r["relatedSpdxElement"] in files:
        contains.setdefault(r["spdxElementId"], []).append(files[r["relatedSpdxElement"]])
artifacts = [a for a in sorted(os.listdir(dist)) if a != "SHA256SUMS" and not a.endswith(".spdx.json")]
by_name = {p["name"]: p for p in doc["packages"]}
for a in artifacts:
    p = by_name.get(a)
    if not p:
        problems.append(f"{a}: not in the SBOM")
        continue
    if sums(p).get("SHA256") != sha(os.path.join(dist, a)):
        problems.append(f"{a}: checksum differs")
    listed = {f["fileName"][2:]: sums(f).get("SHA256") for f in contains.get(p["SPDXID"], [])}
    root = os.path.join(unpacked, a)
    held = {}
    for folder, _, names in os.walk(root):
        for n in names:
            full = os.path.join(folder, n)
            if os.path.isfile(full) and not os.path.islink(full):
                held[os.path.relpath(full, root)] = sha(full)
    if listed != held:
        missing = sorted(set(held) - set(listed))
        extra = sorted(set(listed) - set(held))
        wrong = sorted(k for k in set(held) & set(listed) if held[k] != listed[k])
        problems.append(f"{a}: files differ (missing {missing[:3]}, extra {extra[:3]}, checksums {wrong[:3]})")
print(f"{len(artifacts)} artifacts, {len(doc['files'])} files")
for p in problems:
    print("PROBLEM " + p)
PY
)
sbom_status=$?
echo "$sbom_check" | sed 's/^/  /'
check "the SBOM: its components, every artifact and exactly the files each holds" \
  sh -c "[ $sbom_status -eq 0 ] && ! echo \"\$1\" | grep -q '^PROBLEM'" _ "$sbom_check"

echo "== lintian"
if command -v lintian >/dev/null; then
  lintian --allow-root "$dist"/*.deb "$dist"/*.ddeb >"$work/lintian.log" 2>&1
  sed 's/^/  | /' "$work/lintian.log"
  check "lintian: no error" sh -c "! grep -q '^E: ' '$work/lintian.log'"
else
  fail "lintian is not installed (scripts/install-deps.sh)"
fi

echo "== MSI tables"
windres_of() { if [ "$1" = x64 ]; then echo x86_64-w64-mingw32-windres; else echo i686-w64-mingw32-windres; fi; }
table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r' | LC_ALL=C sort; }
shared_code='{FBAD89CC-7736-4B23-B321-F2D029D8EE8F}'
for arch in x64 x86; do
  msi=$dist/Quintera-$version-$arch.msi
  files=$(table "$msi" File)
  for pair in QuinteraDll:Quintera.dll EngineDll:SQLite3VB.dll; do
    key=${pair%%:*} dll=${pair#*:}
    want=$("$(windres_of $arch)" -i "$work/unpacked/Quintera-$version-win-$arch.zip/Quintera-$version-win-$arch/$dll" -O rc |
      sed -n 's/^ *FILEVERSION *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p' | head -n 1)
    got=$(echo "$files" | awk -F'\t' -v k="$key" '$1 == k { print $5 "/" $6 }')
    check "$arch File $dll: version ${got%/*} is the version record's (${want:-none}), language ${got#*/}" \
      [ -n "$want" -a "$got" = "$want/1033" ]
  done
  notices=$(grep -v '^#' licenses/notices.txt | grep -c '|')
  check "$arch File: the $notices licence notices" \
    [ "$(echo "$files" | grep -c $'\tLICENSE-[^\t]*\.txt\t')" -eq "$notices" ]
  components=$(table "$msi" Component)
  echo "$components" | awk -F'\t' '{ printf "  %s %-14s %s %s\n", a, $1, $2, $4 }' a=$arch
  check "$arch Component Shared: $shared_code, 32-bit (attributes 4)" \
    [ "$(echo "$components" | awk -F'\t' '$1 == "Shared" { print $2 " " $4 " " $5 }')" = "$shared_code 4 " ]
  wine_row=$(echo "$components" | awk -F'\t' '$1 == "SharedWine64" { print $4 " " $5 }')
  if [ "$arch" = x64 ]; then
    check "x64 Component SharedWine64: 64-bit, under Wine only" [ "$wine_row" = "260 QUINTERA_WINE" ]
  else
    check "x86: no SharedWine64" [ -z "$wine_row" ]
  fi
  echo "$components" | awk -F'\t' '$1 != "Shared" { print $2 }' | LC_ALL=C sort >"$work/codes-$arch"
  # The per-user actions right after AppSearch, before any costing, in both
  # sequences.
  for sequence in InstallExecuteSequence InstallUISequence; do
    places=$(table "$msi" $sequence | awk -F'\t' '$1 ~ /^(AppSearch|ResumePerUser|UseUserInstallFolder|CostInitialize)$/ { print $1 "=" $3 }' | tr '\n' ' ')
    check "$arch $sequence: $places" \
      [ "$places" = "AppSearch=50 CostInitialize=800 ResumePerUser=51 UseUserInstallFolder=52 " ]
  done
done
check "no other component code in both packages" \
  [ -z "$(comm -12 "$work/codes-x64" "$work/codes-x86")" ]

if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null; then
  echo "== dpkg"
  debs=$(ls "$dist"/*.deb "$dist"/*.ddeb)
  names=$(for p in $debs; do dpkg-deb -f "$p" Package; done)
  before=$(find /usr /etc -xdev 2>/dev/null | sort)
  if dpkg -i $debs >"$work/dpkg.log" 2>&1; then
    pass "dpkg -i: $(echo $names)"
    lib=$(dpkg -L $names | grep '/libquintera\.so\.[0-9]*\.[0-9]*\.[0-9]*$')
    id=$(readelf -n "$lib" | sed -n 's/^ *Build ID: //p')
    check "the library's debug file: /usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" \
      [ -f "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ]
    check "the module registered for every user" grep -q 'quintera/Quintera.so' /etc/quintera/registry.ini
  else
    cat "$work/dpkg.log"
    fail "dpkg -i"
  fi
  dpkg -P $names >/dev/null 2>&1
  after=$(find /usr /etc -xdev 2>/dev/null | sort)
  left=$(comm -13 <(echo "$before") <(echo "$after"))
  check "dpkg -P leaves nothing${left:+: $(echo $left | head -c 200)}" [ -z "$left" ]
fi

echo "== under Wine: the MSI packages and the zips"
w64=$(command -v wine64 || echo /usr/lib/wine/wine64)
w32=$(command -v wine)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
out=$work/out.txt
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
loader() { if [ "$1" = x64 ]; then echo "$w64"; else echo "$w32"; fi; }
"$w64" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >"$out" 2>&1
# One Wine session for the whole run (see installer/tests/test_packages.sh).
mkfifo "$work/session"
exec 7<>"$work/session"
"$w64" cmd /c "set /p line=" <"$work/session" >/dev/null 2>&1 &
session=$!
# client ARCH: the installer tests' client, by cscript of that bitness.
client() {
  local script=$work/client.vbs scratch=$work/scratch
  rm -rf "$scratch"
  mkdir -p "$scratch"
  cat clients/vbscript/helper.vbs installer/tests/client.vbs >"$script"
  (cd "$scratch" && "$(loader "$1")" cscript //nologo "$(winpath "$script")" "$(winpath "$scratch/")" >"$out" 2>&1)
  tr -d '\r' <"$out" | grep -qx 'END OF SUITE client.vbs' &&
    tr -d '\r' <"$out" | grep -Eqx '[1-9][0-9]* passed, 0 failed'
}
registered() { # registered ARCH: the InprocServer32 of Quintera.database
  "$(loader "$1")" reg query 'HKCR\CLSID\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\InprocServer32' /ve >"$out" 2>&1 &&
    tr -d '\r' <"$out" | sed -n 's/^ \{4\}.*REG_SZ \{4\}//p'
}
not_registered() { [ -z "$(registered "$1")" ]; }
for arch in x64 x86; do
  msi=$dist/Quintera-$version-$arch.msi
  if [ "$arch" = x64 ]; then pf=$WINEPREFIX/drive_c/Program\ Files/Quintera; else pf=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)/Quintera; fi
  "$(loader $arch)" msiexec /i "$(winpath "$msi")" /qn >"$out" 2>&1
  check "$arch: msiexec /i $(basename "$msi") /qn" [ $? -eq 0 ]
  check "$arch: the DLLs and notices in $(basename "$(dirname "$pf")")/Quintera" \
    sh -c "cd \"\$1\" && ls Quintera.dll SQLite3VB.dll LICENSE-Quintera.txt LICENSE-SQLite.txt >/dev/null" _ "$pf"
  check "$arch: a client runs against the installed package" client $arch
  "$(loader $arch)" msiexec /x "$(winpath "$msi")" /qn >"$out" 2>&1
  check "$arch: msiexec /x, the folder gone" [ ! -e "$pf" ]
done
# The x86 zip from a 64-bit prompt, the x64 zip from a 32-bit one: each
# script must find the regsvr32 of its DLLs' bitness itself.
for arch in x64 x86; do
  name=Quintera-$version-win-$arch
  dir=$WINEPREFIX/drive_c/zips
  mkdir -p "$dir"
  unzip -q -o "$dist/$name.zip" -d "$dir"
  if [ "$arch" = x64 ]; then prompt=$w32; else prompt=$w64; fi
  (cd "$dir/$name" && "$prompt" cmd /c register.cmd /s >"$out" 2>&1)
  check "$arch zip: register.cmd /s from the other bitness's prompt" [ $? -eq 0 ]
  got=$(registered $arch)
  check "$arch zip: registered as C:\\zips\\$name\\Quintera.dll (${got:-nothing})" \
    [ "$got" = "C:\\zips\\$name\\Quintera.dll" ]
  check "$arch zip: a client runs" client $arch
  (cd "$dir/$name" && "$prompt" cmd /c unregister.cmd /s >"$out" 2>&1)
  check "$arch zip: unregister.cmd /s" [ $? -eq 0 ]
  check "$arch zip: nothing registered any more" not_registered $arch
done
finish
