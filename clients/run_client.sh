#!/usr/bin/env bash
# Drives the built Quintera.dll from outside under Wine, for CTest.
#
#   run_client.sh register   DLL_DIR SYSKIND WINE...   regsvr32 /s, then the entries
#   run_client.sh unregister DLL_DIR SYSKIND WINE...   regsvr32 /s /u, then no entries
#   run_client.sh suite      DLL_DIR SCRIPT SCRATCH WINE...
#   run_client.sh example    DLL_DIR PROGRAM EXPECTED SCRATCH WINE...
#   run_client.sh cluster    DLL_DIR SCRATCH SCRIPT... -- WINE...
#
# WINE is the command that runs a program of the DLL's architecture in the
# test prefix (the build's CMAKE_CROSSCOMPILING_EMULATOR: env WINEPREFIX=...
# wine64 for x64, ... wine for x86). SYSKIND is win64 or win32, the type
# library's platform key. A suite is a concatenated .vbs or .js file run by
# cscript with a fresh scratch folder; it passes when it prints its
# completion marker and "N passed, 0 failed" with N > 0, and exits 0.
# `cluster` runs each suite so, in a scratch folder of its own under
# SCRATCH, against the cluster whose nodes QUINTERA_CLUSTER_NODES names
# (tests/cluster/wine_cluster.sh --command): each database file the suite
# names in its scratch folder is there beforehand as a descriptor of a
# fresh cluster database, so creating it opens the cluster's; it passes
# when every suite does.
set -u

mode=$1
dll_dir=$2
shift 2

# A Unix path as Wine shows it to Windows programs (drive Z: is the root).
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
# TEXT quoted for an extended regular expression.
re() { printf '%s' "$1" | sed 's/[][{}.\\*+?()|^$]/\\&/g'; }

# The identities the component registers.
clsid_database='{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}'
clsid_resultset='{27426F1F-9E5E-4552-8B39-F64C6156E999}'
iid_database='{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}'
iid_resultset='{409F456E-9237-42A9-860B-710475E25361}'
clsid_command='{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}'
iid_command='{61A3660E-2534-48F5-96D6-55B3F6341E49}'
libid='{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}'
typelib_marshaler='{00020424-0000-0000-C000-000000000046}'

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }

# Wine programs write to a file, not a pipe: background processes that the
# first Wine process of a session starts inherit its handles, and a reader
# of the pipe would wait for them to end.
out_file=$(mktemp) || exit 1
trap 'rm -f "$out_file"' EXIT

# reg_value KEY [VALUE]: the data of VALUE (default value without one)
# under KEY, or status 1 when the key or value is missing.
reg_value() {
  if [ $# -ge 2 ]; then
    "${wine[@]}" reg query "$1" /v "$2" >"$out_file" 2>/dev/null || return 1
  else
    "${wine[@]}" reg query "$1" /ve >"$out_file" 2>/dev/null || return 1
  fi
  # "    NAME    REG_SZ    DATA": the data after the type.
  tr -d '\r' <"$out_file" | sed -n 's/^ \{4\}.*REG_[A-Z_]* \{4\}//p' | head -n 1
}

# expect_value WHAT KEY VALUE|"" PATTERN: the data matches the extended
# regular expression PATTERN, letter case ignored.
expect_value() {
  local what=$1 key=$2 name=$3 pattern=$4 data
  if [ -n "$name" ]; then data=$(reg_value "$key" "$name"); else data=$(reg_value "$key"); fi
  if [ $? -eq 0 ] && printf '%s' "$data" | grep -Eqi "^($pattern)\$"; then
    pass "$what"
  else
    fail "$what: $key ${name:-(default)} is '${data:-<missing>}', expected /$pattern/"
  fi
}

expect_no_key() {
  if "${wine[@]}" reg query "$1" >"$out_file" 2>&1; then
    fail "no $1 after regsvr32 /u"
  else
    pass "no $1 after regsvr32 /u"
  fi
}

summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# Empties SCRATCH and makes it the current folder, with a decoy engine
# library there (a DLL without the engine's exports): the component must
# load the one beside itself, never the current directory's.
enter_scratch() {
  rm -rf "$1"
  mkdir -p "$1" || exit 1
  cp "$dll_dir/Quintera.dll" "$1/SQLite3VB.dll" || exit 1
  cd "$1" || exit 1
}

case $mode in
  register | unregister)
    syskind=$1
    shift
    wine=("$@")
    cd "$dll_dir" || exit 1
    if [ "$mode" = register ]; then
      "${wine[@]}" regsvr32 /s Quintera.dll >"$out_file" 2>&1
      rc=$?
      if [ $rc -eq 0 ]; then pass "regsvr32 /s Quintera.dll"; else fail "regsvr32 /s Quintera.dll exited $rc"; fi
      dll='.*\\Quintera\.dll'
      expect_value "ProgID Quintera.database" 'HKCR\Quintera.database\CLSID' "" "$(re "$clsid_database")"
      expect_value "ProgID Quintera.resultset" 'HKCR\Quintera.resultset\CLSID' "" "$(re "$clsid_resultset")"
      expect_value "ProgID Quintera.command" 'HKCR\Quintera.command\CLSID' "" "$(re "$clsid_command")"
      for clsid in "$clsid_database" "$clsid_resultset" "$clsid_command"; do
        expect_value "InprocServer32 of $clsid" "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$dll"
        expect_value "ThreadingModel of $clsid" "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel Apartment
      done
      expect_value "type library 5.0 ($syskind)" "HKCR\\TypeLib\\$libid\\5.0\\409\\$syskind" "" "$dll"
      for iid in "$iid_database" "$iid_resultset" "$iid_command"; do
        expect_value "interface $iid marshaled by the type library" \
          "HKCR\\Interface\\$iid\\ProxyStubClsid32" "" "$(re "$typelib_marshaler")"
      done
    else
      # A part that cannot be removed is reported, and the other parts are
      # removed all the same: with the type library's entry naming a file
      # that does not exist, UnRegisterTypeLib fails.
      tlb_entry="HKCR\\TypeLib\\$libid\\5.0\\409\\$syskind"
      if registered=$(reg_value "$tlb_entry") && [ -n "$registered" ]; then
        "${wine[@]}" reg add "$tlb_entry" /ve /d 'Z:\nowhere\Quintera.dll' /f >"$out_file" 2>&1
        "${wine[@]}" regsvr32 /s /u Quintera.dll >"$out_file" 2>&1
        rc=$?
        if [ $rc -ne 0 ]; then pass "regsvr32 /u reports a part it could not remove"; else fail "regsvr32 /u exited 0 with the type library unremovable"; fi
        for key in 'HKCR\Quintera.database' "HKCR\\CLSID\\$clsid_database"; do
          expect_no_key "$key"
        done
        "${wine[@]}" reg add "$tlb_entry" /ve /d "$registered" /f >"$out_file" 2>&1
      else
        fail "the type library is not registered before regsvr32 /u"
      fi
      "${wine[@]}" regsvr32 /s /u Quintera.dll >"$out_file" 2>&1
      rc=$?
      if [ $rc -eq 0 ]; then pass "regsvr32 /s /u Quintera.dll"; else fail "regsvr32 /s /u Quintera.dll exited $rc"; fi
      for key in 'HKCR\Quintera.database' 'HKCR\Quintera.resultset' \
          "HKCR\\CLSID\\$clsid_database" "HKCR\\CLSID\\$clsid_resultset" \
          "HKCR\\TypeLib\\$libid" "HKCR\\Interface\\$iid_database" \
          "HKCR\\Interface\\$iid_resultset" 'HKCR\Quintera.command' \
          "HKCR\\CLSID\\$clsid_command" "HKCR\\Interface\\$iid_command"; do
        expect_no_key "$key"
      done
    fi
    summary
    ;;

  suite)
    script=$1
    scratch=$2
    shift 2
    wine=("$@")
    enter_scratch "$scratch"
    "${wine[@]}" cscript //nologo "$(winpath "$script")" "$(winpath "$scratch/")" >"$out_file" 2>&1
    rc=$?
    out=$(tr -d '\r' <"$out_file")
    printf '%s\n' "$out"
    name=$(basename "$script")
    status=0
    if ! printf '%s\n' "$out" | grep -qx "END OF SUITE $name"; then
      echo "runner: the completion marker of $name is missing (the script stopped early)"
      status=1
    fi
    counts=$(printf '%s\n' "$out" | grep -Ex '[0-9]+ passed, [0-9]+ failed' | tail -n 1)
    if [ -z "$counts" ] || [ "${counts%% *}" -eq 0 ] || ! [[ $counts == *", 0 failed" ]]; then
      echo "runner: $name reported '${counts:-no summary}'"
      status=1
    fi
    if [ $rc -ne 0 ]; then
      echo "runner: cscript exited $rc"
      status=1
    fi
    exit $status
    ;;

  cluster)
    scratch_root=$1
    shift
    scripts=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
      scripts+=("$1")
      shift
    done
    shift
    if [ -z "${QUINTERA_CLUSTER_NODES:-}" ]; then
      echo "runner: QUINTERA_CLUSTER_NODES is not set (run through wine_cluster.sh --command)"
      exit 1
    fi
    status=0
    for script in "${scripts[@]}"; do
      name=$(basename "$script")
      folder=$scratch_root/${name//./-}
      mkdir -p "$folder"
      # Descriptors for the database files of the scratch folder the suite
      # names: '<scratch> & "road.db"', '(<scratch>, "road")', '<scratch> + "x.db"'.
      rm -rf "$folder/descriptors"
      mkdir -p "$folder/descriptors"
      sed -nE 's/.*(gTmp|tmp) *(,|&|\+) *"([A-Za-z0-9_]+)(\.db)?".*/\3/p' "$script" | sort -u |
        while read -r db; do
          printf 'quintera-cluster-descriptor\nversion = 1\ndatabase = %s_%s\nnodes = %s\n' \
            "${name//[^A-Za-z0-9]/_}" "$db" "$QUINTERA_CLUSTER_NODES" \
            >"$folder/descriptors/$db.db"
        done
      echo "== $name on the cluster ($(ls "$folder/descriptors" | tr '\n' ' '))"
      (
        enter_scratch "$folder/run"
        cp "$folder"/descriptors/*.db . 2>/dev/null
        "$@" cscript //nologo "$(winpath "$script")" "$(winpath "$folder/run/")" >"$out_file" 2>&1
        rc=$?
        out=$(tr -d '\r' <"$out_file")
        printf '%s\n' "$out"
        counts=$(printf '%s\n' "$out" | grep -Ex '[0-9]+ passed, [0-9]+ failed' | tail -n 1)
        printf '%s\n' "$out" | grep -qx "END OF SUITE $name" &&
          [ -n "$counts" ] && [ "${counts%% *}" -gt 0 ] && [[ $counts == *", 0 failed" ]] &&
          [ $rc -eq 0 ]
      ) || { echo "runner: $name failed on the cluster"; status=1; }
    done
    exit $status
    ;;

  example)
    program=$1
    expected=$2
    scratch=$3
    shift 3
    wine=("$@")
    enter_scratch "$scratch"
    case $program in
      *.vbs | *.js) "${wine[@]}" cscript //nologo "$(winpath "$program")" "$(winpath "$scratch/")" >"$out_file" 2>&1 ;;
      *) "${wine[@]}" "$(winpath "$program")" "$(winpath "$scratch/")" >"$out_file" 2>&1 ;;
    esac
    rc=$?
    tr -d '\r' <"$out_file" >"$scratch/output.txt"
    cat "$scratch/output.txt"
    status=0
    if ! diff -u "$expected" "$scratch/output.txt" >"$out_file"; then
      echo "runner: $(basename "$program") printed other lines than $(basename "$expected"):"
      cat "$out_file"
      status=1
    fi
    if [ $rc -ne 0 ]; then
      echo "runner: $(basename "$program") exited $rc"
      status=1
    fi
    exit $status
    ;;

  *)
    echo "usage: $0 register|unregister|suite|example ..." >&2
    exit 2
    ;;
esac
