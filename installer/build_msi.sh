#!/bin/sh
# build_msi.sh OUT ARCH VERSION PRODUCT_CODE SOURCE_DIR GEN_DIR WINDRES FILE...
# Builds one MSI package with wixl from installer/Quintera.wxs, the FILEs
# (the DLLs, then the licence notices) staged in a folder of their own, and
# completes what wixl 0.101 leaves out. The same inputs give the same bytes:
#   - every time inside (the files' times in the cabinet, the summary's
#     creation and save times) is SOURCE_DATE_EPOCH, by default the time of
#     the source tree's last commit (wixl runs under faketime);
#   - the package code, which Windows Installer needs to differ between
#     packages that differ, is made from a hash of everything the package is
#     built from, instead of wixl's random one.
# Fixed up after wixl: the root HKMU (wixl writes 4, the Registry table's
# code is -1), the x64 package's Wine-only component's condition (wixl
# knows no component conditions), and the DLLs' file versions and languages
# from their version records (stamp_file_versions.sh).
set -eu
out=$1 arch=$2 version=$3 product_code=$4 source_dir=$5 gen_dir=$6 windres=$7
shift 7
here=$source_dir/installer
stage=$(mktemp -d "${TMPDIR:-/tmp}/quintera-msi.XXXXXX")
trap 'rm -rf "$stage"' EXIT
for f in "$@"; do cp "$f" "$stage/"; done

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 315532800)}
find "$stage" -type f -exec touch -d "@$epoch" {} +
export TZ=UTC
frozen() { faketime -f "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" "$@"; }

# The package code: the inputs' hash as a GUID.
hash=$( (echo "$arch $version $product_code"
  cd "$stage" && sha256sum $(ls | LC_ALL=C sort)
  cat "$here/Quintera.wxs" "$here"/registry-*.wxi "$gen_dir"/notices-*.wxi) | sha256sum | cut -c1-32 |
  tr a-f A-F)
package_code=$(echo "$hash" | sed 's/^\(.\{8\}\)\(.\{4\}\)\(.\{4\}\)\(.\{4\}\)\(.\{12\}\)$/{\1-\2-\3-\4-\5}/')

tmp=$out.partial
(cd "$stage" && frozen wixl -a "$arch" -D Arch="$arch" -D Version="$version" \
  -D ProductCode="$product_code" -I "$here" -I "$gen_dir" -o "$tmp" "$here/Quintera.wxs")
frozen msibuild "$tmp" -q "UPDATE \`Registry\` SET \`Root\` = -1 WHERE \`Root\` = 4"
frozen msibuild "$tmp" -q "UPDATE \`Component\` SET \`Condition\` = 'QUINTERA_WINE' WHERE \`Component\` = 'SharedWine64'"
frozen sh "$here/stamp_file_versions.sh" "$tmp" "$windres" \
  QuinteraDll="$stage/Quintera.dll" EngineDll="$stage/SQLite3VB.dll"
# The summary again, as wixl wrote it but with the package code (msibuild
# gives the title the subject's text).
summary=$(msiinfo suminfo "$tmp")
subject=$(echo "$summary" | sed -n 's/^Subject: //p')
author=$(echo "$summary" | sed -n 's/^Author: //p')
template=$(echo "$summary" | sed -n 's/^Template: //p')
frozen msibuild "$tmp" -s "$subject" "$author" "$template" "$package_code"
mv -f "$tmp" "$out"
