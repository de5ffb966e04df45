#!/usr/bin/env bash
# The library as its users get it, from the release preset's build:
#   1. installed into a temporary prefix, each installed header compiled on
#      its own against that prefix only, then three outside projects, each
#      running the road of a query and checked against consumer/expected.txt:
#      consumer/ with find_package(Quintera) from that prefix, the same
#      source with pkg-config (also once reaching libquintera through a
#      link in another folder), and subproject/ with add_subdirectory
#      building its own target only;
#   2. the installed component module, registered by the installed
#      quintera-regsvr, reached late-bound and finding the installed engine;
#   3. with --deb (as root, where dpkg is): the Debian packages built by
#      CPack, checked by lintian (no error), their binaries stripped with
#      the debug files in the -dbgsym package, the engine in the private
#      folder; installed with dpkg -i, the consumer built against them with
#      find_package and with pkg-config, the module registered for every
#      user; where the cluster tools are built, the quintera-cluster package
#      too: its node's systemd unit checked by systemd-analyze verify and
#      for its service settings, the installed node started on loopback,
#      asked for its status and stopped by SIGTERM; then removed and
#      purged, leaving no file behind.
# Ends with "install: N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/install
build=$root/build/release
# The library's file names: libquintera.so.<soversion> (the SONAME) and
# libquintera.so.<version>, as CMakeLists.txt sets them.
soversion=$(sed -n 's/^set(QUINTERA_SOVERSION \([0-9][0-9]*\))$/\1/p' "$root/CMakeLists.txt")
version=$(sed -n 's/^project(Quintera VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
jobs=${QUINTERA_JOBS:-$(nproc)}
deb=0
[ "${1:-}" = --deb ] && deb=1

work=$(mktemp -d /tmp/quintera-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failed=$((failed + 1)); }

# check NAME PROGRAM: runs the consumer in a fresh folder; its output must be
# the version line followed by expected.txt.
check() {
  local name=$1 program=$2 out
  mkdir -p "$work/db-$name"
  if ! out=$(env -u LD_LIBRARY_PATH "$program" "$work/db-$name" 2>&1); then
    echo "$out"
    fail "$name: the consumer failed"
    return
  fi
  echo "$out" | sed 's/^/  | /'
  if echo "$out" | head -n 1 | grep -Eqx 'version [0-9]+\.[0-9]+\.[0-9]+, as the library says' &&
      diff <(echo "$out" | tail -n +2) "$here/consumer/expected.txt"; then
    pass "$name"
  else
    fail "$name: output differs from consumer/expected.txt"
  fi
}

# check_layer NAME PROGRAM: runs the C++ layer's query loop example in a
# fresh folder; its output must be examples/cpp/query_loop.expected.
check_layer() {
  local name=$1 program=$2 out
  mkdir -p "$work/db-$name"
  if out=$(env -u LD_LIBRARY_PATH "$program" "$work/db-$name/" 2>&1) &&
      diff <(echo "$out") "$root/examples/cpp/query_loop.expected"; then
    pass "$name: the C++ layer's example"
  else
    echo "$out"
    fail "$name: the C++ layer's example"
  fi
}

echo "== release build of the installed targets"
[ -f "$build/CMakeCache.txt" ] || cmake --preset release >/dev/null
# The cluster tools are installed too where libdqlite was found (the build
# then has their targets).
targets="quintera Quintera SQLite3VB quintera-regsvr quintera_module_probe"
if cmake --build "$build" --target help | grep -q '^quintera-node:'; then
  targets="$targets quintera-node quintera-cluster"
fi
# shellcheck disable=SC2086  # one word per target
cmake --build "$build" -j "$jobs" --target $targets

echo "== install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libquintera.so.*.*' | head -n 1)")
ls -l "$libdir" "$libdir/quintera" | sed 's/^/  /'
# The engine only in the private folder, with the component module: every
# consumer below then shows that libquintera finds it there.
if [ -f "$libdir/quintera/libSQLite3VB.so" ] && [ ! -e "$libdir/libSQLite3VB.so" ]; then
  pass "layout: the engine in $(basename "$libdir")/quintera/ only"
else
  fail "layout: the engine is not in the private folder alone"
fi

echo "== every installed header compiles on its own"
# Only the installed headers are on the include path, so a header that
# needs an internal one, or another header included before it, fails here.
bad=0
count=0
for header in $(cd "$prefix/include" && find quintera -name '*.h' | sort); do
  count=$((count + 1))
  if ! echo "#include <$header>" |
      c++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" -x c++ -; then
    echo "  $header does not compile on its own"
    bad=1
  fi
done
if [ "$bad" = 0 ]; then
  pass "headers: $count installed headers, each self-contained"
else
  fail "headers: not self-contained"
fi

echo "== consumer: find_package(Quintera) from the prefix"
if cmake -S "$here/consumer" -B "$work/find" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
    cmake --build "$work/find"; then
  check find_package "$work/find/consumer"
  check_layer find_package "$work/find/layer_consumer"
else
  fail "find_package: build"
fi

echo "== consumer: pkg-config"
mkdir -p "$work/pc"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs quintera)
pc_libdir=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --variable=libdir quintera)
echo "  c++ -std=c++20 main.cpp $flags"
if c++ -std=c++20 "$here/consumer/main.cpp" $flags -Wl,-rpath,"$pc_libdir" \
    -o "$work/pc/consumer"; then
  check pkg-config "$work/pc/consumer"
else
  fail "pkg-config: build"
fi
if c++ -std=c++20 "$root/examples/cpp/query_loop.cpp" $flags \
    -Wl,-rpath,"$pc_libdir" -o "$work/pc/layer_consumer"; then
  check_layer pkg-config "$work/pc/layer_consumer"
else
  fail "pkg-config: build of the C++ layer's example"
fi

echo "== consumer: libquintera reached through links in another folder"
# The program's run path leads to a link in a folder of its own, which leads
# to the SONAME link, which leads to the real file: the engine is found
# beside the real file.
mkdir -p "$work/links" "$work/linked"
ln -s "$libdir/libquintera.so.$soversion" "$work/links/libquintera.so.$soversion"
if c++ -std=c++20 "$here/consumer/main.cpp" $flags -Wl,-rpath,"$work/links" \
    -o "$work/linked/consumer"; then
  check linked "$work/linked/consumer"
else
  fail "linked: build"
fi

echo "== consumer: add_subdirectory, building its own target only"
if cmake -S "$here/subproject" -B "$work/sub" -G Ninja \
      -DQUINTERA_SOURCE_DIR="$root" >/dev/null &&
    cmake --build "$work/sub" -j "$jobs" --target consumer | tail -n 1; then
  check add_subdirectory "$work/sub/consumer"
  # Only what the consumer needs was built: no test, example or component
  # module, and the project's options default off for a subproject.
  built=$(cd "$work/sub/quintera/bin" && ls | LC_ALL=C sort | tr '\n' ' ')
  wanted=$(printf '%s\n' libSQLite3VB.so libquintera.so "libquintera.so.$soversion" \
    "libquintera.so.$version" | LC_ALL=C sort | tr '\n' ' ')
  echo "  built in quintera/bin: $built"
  if [ "$built" = "$wanted" ] &&
      grep -q '^QUINTERA_TESTS:BOOL=OFF' "$work/sub/CMakeCache.txt" &&
      grep -q '^QUINTERA_WERROR:BOOL=OFF' "$work/sub/CMakeCache.txt"; then
    pass "add_subdirectory: its own target only"
  else
    fail "add_subdirectory: built more than the consumer needs"
  fi
else
  fail "add_subdirectory: build"
fi

echo "== the installed component module, registered by quintera-regsvr"
export QUINTERA_REGISTRY=$work/registry.ini
mkdir -p "$work/db-module"
if "$prefix/bin/quintera-regsvr" "$libdir/quintera/Quintera.so" &&
    out=$(env -u LD_LIBRARY_PATH "$build/bin/quintera_module_probe" "$work/db-module") &&
    echo "$out" | sed 's/^/  | /' &&
    [ "$out" = "Quintera.database: $libdir/quintera/Quintera.so
rows inserted through the module: 1" ]; then
  pass "module: late-bound through the installed module"
else
  echo "${out:-}"
  fail "module: late-bound through the installed module"
fi
unset QUINTERA_REGISTRY

# The installed quintera-cluster package: the node's template unit, then the
# installed node itself.
check_cluster_package() {
  local unit=/usr/lib/systemd/system/quintera-node@.service out
  if [ ! -f "$unit" ]; then
    fail "deb: the node's unit is not installed at $unit"
    return
  fi
  if command -v systemd-analyze >/dev/null; then
    # An instance of the template, as systemd would load it; a setting it
    # ignores (an unknown key, a value it cannot parse) is only a message.
    if out=$(systemd-analyze verify "quintera-node@check.service" 2>&1) &&
        [ -z "$out" ]; then
      pass "deb: systemd-analyze verify quintera-node@check.service"
    else
      echo "$out" | sed 's/^/  | /'
      fail "deb: systemd-analyze verify quintera-node@check.service"
    fi
  else
    fail "deb: systemd-analyze is not installed (scripts/install-deps.sh)"
  fi
  # The settings the service relies on: options from /etc/quintera, an
  # unprivileged user of its own with a state folder, the file system read
  # only to it, a stop by SIGTERM with time for the hand-over.
  local missing="" setting
  for setting in 'EnvironmentFile=/etc/quintera/node-%i.conf' \
      'ExecStart=/usr/bin/quintera-node start --data %S/quintera/node-%i --address ${QUINTERA_NODE_ADDRESS} $QUINTERA_NODE_OPTIONS' \
      'DynamicUser=yes' 'StateDirectory=quintera/node-%i' 'StateDirectoryMode=0700' \
      'ProtectSystem=strict' 'ProtectHome=yes' 'NoNewPrivileges=yes' \
      'CapabilityBoundingSet=' 'KillSignal=SIGTERM' 'TimeoutStopSec=30'; do
    grep -qxF "$setting" "$unit" || missing="$missing [$setting]"
  done
  if [ -z "$missing" ]; then
    pass "deb: the node's unit: options file, own user, state folder, hardening, SIGTERM"
  else
    fail "deb: the node's unit lacks$missing"
  fi
  # The installed node on loopback, as the unit runs it, a status through
  # the installed quintera-cluster, and SIGTERM: a clean stop.
  local port node status=1
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/quintera-node start --data "$work/node" --address "127.0.0.1:$port" \
    >"$work/node.log" 2>&1 &
  node=$!
  for _ in $(seq 100); do
    grep -q 'serving on' "$work/node.log" && break
    sleep 0.1
  done
  out=$(/usr/bin/quintera-cluster status --nodes "127.0.0.1:$port" 2>&1) || out="failed: $out"
  kill -TERM "$node"
  wait "$node" && status=0
  sed 's/^/  | /' "$work/node.log"
  echo "$out" | sed 's/^/  | /'
  if [ "$status" = 0 ] && echo "$out" | grep -q "127.0.0.1:$port voter leader"; then
    pass "deb: the installed node serves, quintera-cluster status finds it, SIGTERM stops it"
  else
    fail "deb: the installed node (exit $status)"
  fi
}

if [ "$deb" = 1 ]; then
  echo "== Debian packages"
  rm -f "$build"/libquintera*.deb "$build"/libquintera*.ddeb \
    "$build"/quintera-cluster*.deb "$build"/quintera-cluster*.ddeb
  (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
  packages=$(ls "$build"/libquintera*.deb "$build"/quintera-cluster_*.deb 2>/dev/null)
  cluster=0
  [ -x "$build/bin/quintera-node" ] && cluster=1
  if [ "$cluster" = 1 ] && ! ls "$build"/quintera-cluster_*.deb >/dev/null 2>&1; then
    fail "deb: no quintera-cluster package, though the tools are built"
    cluster=0
  fi
  for p in $packages; do
    echo "  $(basename "$p"): $(dpkg-deb -f "$p" Depends)"
  done
  # What an archive's administrator runs first: no error allowed (the
  # packaging's warnings are none; see cmake/QuinteraPackaging.cmake).
  if command -v lintian >/dev/null; then
    lintian --allow-root $packages $(ls "$build"/*.ddeb) \
      >"$work/lintian.log" 2>&1 || true
    sed 's/^/  | /' "$work/lintian.log"
    if grep -q '^E: ' "$work/lintian.log"; then
      fail "deb: lintian reports errors"
    else
      pass "deb: lintian, no error ($(grep -c '^W: ' "$work/lintian.log") warnings)"
    fi
  else
    fail "deb: lintian is not installed (scripts/install-deps.sh)"
  fi
  # Stripped binaries, their debug information in the -dbgsym package by
  # build ID.
  unstripped=""
  dbgsym=$(ls "$build"/libquintera*-dbgsym_*.ddeb)
  debug_files=$(dpkg-deb -c "$dbgsym")
  mkdir -p "$work/unpacked"
  dpkg-deb -x "$(ls "$build"/libquintera[0-9]*_*.deb)" "$work/unpacked"
  for f in $(find "$work/unpacked" -type f -name '*.so*' -o -type f -path '*/bin/*'); do
    if file "$f" | grep -q 'not stripped'; then
      unstripped="$unstripped $(basename "$f")"
    fi
    id=$(readelf -n "$f" | sed -n 's/^ *Build ID: //p')
    if ! echo "$debug_files" | grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$"; then
      unstripped="$unstripped $(basename "$f")(no debug file)"
    fi
  done
  check_layout() {
    [ -z "$unstripped" ] && [ -n "$(find "$work/unpacked" -path '*/quintera/libSQLite3VB.so')" ] &&
      [ -z "$(find "$work/unpacked" -maxdepth 4 -name 'libSQLite3VB.so' ! -path '*/quintera/*')" ]
  }
  if check_layout; then
    pass "deb: binaries stripped, debug files in $(basename "$dbgsym"), engine in the private folder"
  else
    fail "deb: unstripped or misplaced:${unstripped:- engine outside the private folder}"
  fi
  if [ "$cluster" = 1 ]; then
    unstripped=""
    debug_files=$(dpkg-deb -c "$(ls "$build"/quintera-cluster-dbgsym_*.ddeb)")
    dpkg-deb -x "$(ls "$build"/quintera-cluster_*.deb)" "$work/unpacked-cluster"
    for f in "$work"/unpacked-cluster/usr/bin/*; do
      file "$f" | grep -q 'not stripped' && unstripped="$unstripped $(basename "$f")"
      id=$(readelf -n "$f" | sed -n 's/^ *Build ID: //p')
      echo "$debug_files" | grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" ||
        unstripped="$unstripped $(basename "$f")(no debug file)"
    done
    if [ -z "$unstripped" ] && [ -x "$work/unpacked-cluster/usr/bin/quintera-node" ] &&
        [ -x "$work/unpacked-cluster/usr/bin/quintera-cluster" ]; then
      pass "deb: cluster tools stripped, debug files in their -dbgsym package"
    else
      fail "deb: cluster tools unstripped or missing:$unstripped"
    fi
  fi
  before=$(find /usr /etc -xdev 2>/dev/null | sort)
  if dpkg -i $packages >/dev/null; then
    pass "deb: dpkg -i"
    if cmake -S "$here/consumer" -B "$work/deb-find" -G Ninja >/dev/null &&
        cmake --build "$work/deb-find" >/dev/null; then
      check deb-find_package "$work/deb-find/consumer"
    else
      fail "deb-find_package: build"
    fi
    mkdir -p "$work/deb-pc"
    if c++ -std=c++20 "$here/consumer/main.cpp" \
        $(pkg-config --cflags --libs quintera) -o "$work/deb-pc/consumer"; then
      check deb-pkg-config "$work/deb-pc/consumer"
    else
      fail "deb-pkg-config: build"
    fi
    # Registered for every user: a user with no store of their own finds it.
    mkdir -p "$work/home" "$work/db-deb-module"
    if out=$(env -u QUINTERA_REGISTRY -u XDG_DATA_HOME HOME="$work/home" \
          "$build/bin/quintera_module_probe" "$work/db-deb-module") &&
        echo "$out" | sed 's/^/  | /' &&
        echo "$out" | grep -q '^rows inserted through the module: 1$'; then
      pass "deb: module registered for every user"
    else
      echo "${out:-}"
      fail "deb: module registered for every user"
    fi
    if [ "$cluster" = 1 ]; then
      check_cluster_package
    fi
  else
    fail "deb: dpkg -i"
  fi
  names=$(for p in $packages; do dpkg-deb -f "$p" Package; done)
  # Removal alone already takes every file, the registration store too;
  # purging then forgets the packages.
  for step in -r -P; do
    dpkg $step $names >/dev/null 2>&1 || true
    after=$(find /usr /etc -xdev 2>/dev/null | sort)
    left=$(comm -13 <(echo "$before") <(echo "$after"))
    if [ -z "$left" ]; then
      pass "deb: nothing left behind after dpkg $step"
    else
      echo "$left" | sed 's/^/  left: /'
      fail "deb: files left behind after dpkg $step"
    fi
  done
  if dpkg -s $names >/dev/null 2>&1; then
    fail "deb: packages still known to dpkg after purge"
  fi
fi

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
