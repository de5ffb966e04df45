#!/usr/bin/env bash
# Builds every release artifact into dist/ from the committed tree:
#
#   Quintera-<v>-x64.msi, Quintera-<v>-x86.msi     the installers
#   Quintera-<v>-win-x64.zip, -win-x86.zip         the DLLs, register.cmd and
#                                                  unregister.cmd (the right
#                                                  regsvr32), the licence
#                                                  notices, a README
#   libquintera1_<v>_<arch>.deb, libquintera-dev_..., libquintera1-dbgsym_....ddeb
#   quintera-cluster_<v>_<arch>.deb, quintera-cluster-dbgsym_....ddeb
#                                                  the cluster tools (where
#                                                  libdqlite is installed)
#   quintera-<v>.spdx.json                         the SBOM: every component
#                                                  with its version and source
#                                                  checksum, every artifact
#                                                  with the files it holds
#   SHA256SUMS                                     of all of the above
#
# Usage: scripts/release.sh [--reuse]
#   (default) builds what ships of the release presets (release,
#             win-x64-release, win-x86-release) in empty folders of their
#             own, build/dist/<preset>, with the commit's time as
#             SOURCE_DATE_EPOCH (the DLLs' link time is that too);
#   --reuse   takes the presets' usual folders (build/<preset>) as they are,
#             bringing what ships up to date only (CI, after
#             scripts/test.sh and the install tests built them); the DLLs
#             then carry the time those builds had.
# Refuses a tree with uncommitted changes and a version that CHANGELOG.md
# has no dated section for ("## <version> - YYYY-MM-DD"). Every time inside
# the artifacts is the last commit's (SOURCE_DATE_EPOCH), so the same commit
# and tools give the same bytes; see "Releases" in README.md for the files
# that cannot. QUINTERA_JOBS sets the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/lib-jobs.sh
reuse=0
case "${1:-}" in
  --reuse) reuse=1 ;;
  "") ;;
  *) echo "usage: scripts/release.sh [--reuse]" >&2; exit 2 ;;
esac

die() { echo "release: $*" >&2; exit 1; }

# Only what is committed goes into a release.
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  git status --short >&2
  die "the tree has uncommitted changes; commit or stash them first"
fi
version=$(sed -n 's/^project(Quintera VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no version in CMakeLists.txt"
if ! grep -Eq "^## \[?${version//./\\.}\]? - [0-9]{4}-[0-9]{2}-[0-9]{2}\$" CHANGELOG.md; then
  die "CHANGELOG.md has no section '## $version - YYYY-MM-DD': write it before releasing $version"
fi
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
echo "release: Quintera $version from $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

presets="release win-x64-release win-x86-release"
if [ "$reuse" = 0 ]; then
  # Empty build folders of their own (build/dist/<preset>), so nothing of an
  # earlier build, made at another time or from other sources, gets in.
  bash scripts/install-deps.sh
  sh scripts/install-windows-deps.sh
  builds=$root/build/dist
  rm -rf "$builds"
  for preset in $presets; do
    echo "== configure $preset in build/dist/$preset"
    cmake --preset "$preset" -B "$builds/$preset" -DQUINTERA_TESTS=OFF \
      -DQUINTERA_BENCHMARKS=OFF >/dev/null
  done
else
  builds=$root/build
fi
for preset in $presets; do
  [ -f "$builds/$preset/CMakeCache.txt" ] || die "$builds/$preset is not configured (run without --reuse)"
done
echo "== build what ships"
cmake --build "$builds/release" -j "$QUINTERA_JOBS" --target quintera Quintera SQLite3VB quintera-regsvr
for arch in x64 x86; do
  # The packages again, with this commit's time inside (a few seconds).
  rm -f "$builds/win-$arch-release/installer/Quintera-$version-$arch.msi"
  cmake --build "$builds/win-$arch-release" -j "$QUINTERA_JOBS" --target quintera_msi
done

dist=$root/dist
rm -rf "$dist"
mkdir -p "$dist"
work=$(mktemp -d "${TMPDIR:-/tmp}/quintera-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== Debian packages"
rm -f "$builds"/release/*.deb "$builds"/release/*.ddeb
(cd "$builds/release" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; die "cpack failed"; }
cp "$builds"/release/*.deb "$builds"/release/*.ddeb "$dist/"

echo "== MSI packages and zips"
# The notices as licenses/notices.txt lists them: name|file|...
notices=$(grep -v '^#' licenses/notices.txt | grep '|' | cut -d'|' -f1,2)
for arch in x64 x86; do
  b=$builds/win-$arch-release
  cp "$b/installer/Quintera-$version-$arch.msi" "$dist/"
  name=Quintera-$version-win-$arch
  folder=$work/$name
  mkdir -p "$folder"
  cp "$b/bin/Quintera.dll" "$b/bin/SQLite3VB.dll" "$folder/"
  for n in $notices; do cp "${n#*|}" "$folder/LICENSE-${n%%|*}.txt"; done
  if [ "$arch" = x64 ]; then
    hosts="64-bit Office, the default cscript and wscript of 64-bit Windows, 64-bit programs"
  else
    hosts="32-bit Office, C:\\Windows\\SysWOW64\\cscript.exe, 32-bit programs, any host on 32-bit Windows"
  fi
  for op in register unregister; do
    if [ "$op" = register ]; then action=Registers u=""; else action=Unregisters u="/u "; fi
    sed -e "s/@ARCH@/$arch/g" -e "s/@ACTION@/$action/" -e "s/@NAME@/$op.cmd/" \
        -e "s|@UNREGISTER@|$u|" installer/zip/register.cmd.in |
      sed 's/$/\r/' >"$folder/$op.cmd"
  done
  sed -e "s/@ARCH@/$arch/g" -e "s/@VERSION@/$version/g" -e "s|@HOSTS@|$hosts|" \
      installer/zip/README.txt.in | sed 's/$/\r/' >"$folder/README.txt"
  # Fixed times and order, no extra fields: the same files give the same zip.
  find "$folder" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$work" && find "$name" -type f | LC_ALL=C sort |
    TZ=UTC zip -X -D -q -9 "$dist/$name.zip" -@)
done

echo "== SBOM"
# The amalgamation the engine is compiled from, as its fetch script records
# it: SQLite3 Multiple Ciphers (SQLite with page encryption) in the cipher
# build, else the official SQLite.
cache=$builds/release/CMakeCache.txt
if grep -q '^QUINTERA_SQLITE_CIPHERS:BOOL=ON' "$cache"; then
  fetch=scripts/fetch-sqlite3mc.sh
  sqlite_dir=$(sed -n 's/^QUINTERA_SQLITE3MC_DIR:PATH=//p' "$cache")
else
  fetch=scripts/fetch-sqlite.sh
  sqlite_dir=$(sed -n 's/^QUINTERA_SQLITE_DIR:PATH=//p' "$cache")
fi
RELEASE="" SQLITE_VERSION=""
. <(grep -E '^(RELEASE|SQLITE_VERSION|PACKAGE|TARBALL|TARBALL_SHA256|SQLITE3_C_SHA256|SQLITE3_H_SHA256)=' "$fetch")
engine=()
if [ -n "$RELEASE" ]; then
  # sqlite3mc-<its version>-<the SQLite version it carries>
  mc=${RELEASE#sqlite3mc-}
  SQLITE_VERSION=${mc#*-}
  engine=(--cipher-version "${mc%%-*}")
fi
[ -n "$SQLITE_VERSION" ] && [ -n "$sqlite_dir" ] || die "no engine amalgamation recorded in $fetch and $cache"
source_sha256=$(git archive --format=tar --prefix="quintera-$version/" HEAD | sha256sum | cut -d' ' -f1)
# Every artifact unpacked, so the SBOM names each file it holds.
mkdir -p "$work/unpacked"
for f in "$dist"/*; do
  u=$work/unpacked/$(basename "$f")
  mkdir -p "$u"
  case $f in
    *.deb | *.ddeb) dpkg-deb -x "$f" "$u" ;;
    *.msi) (cd "$u" && msiextract "$f" >/dev/null) ;;
    *.zip) unzip -q "$f" -d "$u" ;;
  esac
done
python3 scripts/release_sbom.py \
  --version "$version" --commit "$commit" --epoch "$SOURCE_DATE_EPOCH" \
  --source-sha256 "$source_sha256" \
  --sqlite-version "$SQLITE_VERSION" "${engine[@]}" --sqlite-package "$PACKAGE" \
  --sqlite-tarball "$TARBALL" --sqlite-tarball-sha256 "$TARBALL_SHA256" \
  --sqlite-c "$sqlite_dir/sqlite3.c" --sqlite-h "$sqlite_dir/sqlite3.h" \
  --sqlite-c-sha256 "$SQLITE3_C_SHA256" --sqlite-h-sha256 "$SQLITE3_H_SHA256" \
  --notices licenses/notices.txt --dist "$dist" --unpacked "$work/unpacked" \
  >"$dist/quintera-$version.spdx.json"

(cd "$dist" && sha256sum $(ls | grep -vx SHA256SUMS | LC_ALL=C sort) >SHA256SUMS)
echo "== dist/"
(cd "$dist" && for f in $(ls | LC_ALL=C sort); do
  printf '%9d  %s  %s\n' "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)" "$f"
done)
