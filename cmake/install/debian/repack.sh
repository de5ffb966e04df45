#!/bin/sh
# repack.sh SOURCE_DIR PACKAGE... : rebuilds each .deb/.ddeb CPack made so
# that the same files give the same bytes, and completes the debug-symbol
# package:
#   - every file's time is SOURCE_DATE_EPOCH (default: the time of the
#     source tree's last commit), owner root, through dpkg-deb, which also
#     takes that time for the archive's members;
#   - md5sums is made again over the package's files in a fixed order
#     (CPack 3.25 writes the -dbgsym package's with paths of its staging
#     folder);
#   - the -dbgsym package's documentation folder is a link to its library
#     package's (which it depends on at the same version), so it carries
#     that package's copyright and changelog, as Debian's own dbgsym
#     packages do; it conflicts with and replaces the -dbgsym packages of
#     the packages its library package replaces.
set -eu
source_dir=$1
shift
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
for package in "$@"; do
  case $package in *.deb | *.ddeb) ;; *) continue ;; esac
  work=$(mktemp -d "${TMPDIR:-/tmp}/quintera-repack.XXXXXX")
  root=$work/root
  dpkg-deb -R "$package" "$root"
  name=$(dpkg-deb -f "$package" Package)
  case $name in
    *-dbgsym)
      mkdir -p "$root/usr/share/doc"
      ln -s "${name%-dbgsym}" "$root/usr/share/doc/$name"
      # The debug files of a binary that did not change lie at the same
      # path (its build ID) in the packages of the earlier generations: this
      # package replaces theirs as its library package replaces theirs.
      replaced=""
      for other in "$@"; do
        case $other in *.deb) ;; *) continue ;; esac
        if [ "$(dpkg-deb -f "$other" Package)" = "${name%-dbgsym}" ]; then
          replaced=$(dpkg-deb -f "$other" Replaces)
        fi
      done
      if [ -n "$replaced" ]; then
        replaced=$(echo "$replaced" | sed 's/\([^ ,][^ ,]*\)/\1-dbgsym/g')
        # The fields go inside the control file's one paragraph, before the
        # empty line that ends it.
        { grep -v '^$' "$root/DEBIAN/control"
          printf 'Conflicts: %s\nReplaces: %s\n' "$replaced" "$replaced"
        } >"$work/control"
        cat "$work/control" >"$root/DEBIAN/control"
      fi
      ;;
  esac
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' |
    LC_ALL=C sort | xargs -r md5sum) >"$work/md5sums"
  mv "$work/md5sums" "$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/md5sums"
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
  rm -rf "$work"
done
