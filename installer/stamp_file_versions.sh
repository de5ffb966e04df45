#!/bin/sh
# stamp_file_versions.sh MSI WINDRES FILEKEY=DLL...
# Writes each DLL's file version and language, as its version record gives
# them, into the package's File table row FILEKEY. wixl leaves both empty,
# and Windows Installer then treats the files as unversioned: a repair or
# another product's install decides by dates and hashes instead of
# versions. A DLL without a version record is an error.
set -eu
msi=$1 windres=$2
shift 2
for pair in "$@"; do
  key=${pair%%=*} dll=${pair#*=}
  rc=$("$windres" -i "$dll" -O rc 2>/dev/null) || {
    echo "stamp_file_versions: cannot read the resources of $dll" >&2
    exit 1
  }
  version=$(echo "$rc" | sed -n 's/^ *FILEVERSION *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p' | head -n 1)
  language=$(echo "$rc" | sed -n 's/.*VALUE "Translation", *\(0x[0-9A-Fa-f]*\).*/\1/p' | head -n 1)
  if [ -z "$version" ] || [ -z "$language" ]; then
    echo "stamp_file_versions: $dll has no version record" >&2
    exit 1
  fi
  language=$(printf '%d' "$language")
  msibuild "$msi" -q "UPDATE \`File\` SET \`Version\` = '$version', \`Language\` = '$language' WHERE \`File\` = '$key'"
done
