#!/usr/bin/env bash
# Builds the .deb from this build tree with CPack and checks what it installs; checks
# the unit file with systemd-analyze where it is installed.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$1
SRC=$2
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1) || { cat "$OUT/cpack.log"; exit 1; }
DEB=$(ls "$OUT"/zelvar_*.deb)
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$OUT/contents"

fail=0
programs="zelvar zelvar-sim zelvarctl zelvar-db zelvar-finger zelvar-orvalo"
for p in $programs; do
  for f in /usr/bin/$p /usr/share/man/man1/$p.1.gz; do
    grep -qx "$f" "$OUT/contents" || { echo "missing from the package: $f"; fail=1; }
  done
done
for f in /usr/share/doc/zelvar/copyright \
         /usr/lib/systemd/system/zelvar.service /usr/lib/sysusers.d/zelvar.conf \
         /usr/share/zelvar/db/schema.sql /usr/share/zelvar/db/procedures.sql \
         /usr/share/zelvar/db/demo.sql /usr/share/doc/zelvar/README.md \
         /usr/share/doc/zelvar/operations.md /usr/share/doc/zelvar/database.md; do
  grep -qx "$f" "$OUT/contents" || { echo "missing from the package: $f"; fail=1; }
done
# Each manual page is troff that reads without a warning, and names every option its
# program's --help lists.
mkdir "$OUT/deb"
dpkg-deb -x "$DEB" "$OUT/deb"
for p in $programs; do
  page="$OUT/deb/usr/share/man/man1/$p.1.gz"
  [ -f "$page" ] || continue
  zcat "$page" | grep -q "^\.TH $(echo "$p" | tr a-z A-Z) 1" || { echo "$p.1: no .TH $p"; fail=1; }
  if command -v groff >/dev/null 2>&1; then
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || true
    [ -z "$warnings" ] || { echo "$p.1: $warnings"; fail=1; }
  fi
  text=$(zcat "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  for option in $("$BUILD/bin/$p" --help 2>&1 | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    case $option in --help|--help-all|--version) continue ;; esac
    grep -q -- "$option" <<<"$text" || { echo "$p.1 does not name $option of --help"; fail=1; }
  done
done
# The copyright file in Debian's machine-readable form.
copyright="$OUT/deb/usr/share/doc/zelvar/copyright"
if [ -f "$copyright" ]; then
  head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "copyright: not in the machine-readable format"; fail=1; }
  grep -q '^Files: \*$' "$copyright" && grep -q '^License: ' "$copyright" ||
    { echo "copyright: no Files/License paragraph"; fail=1; }
fi
# Nothing of the build or the tests leaks in.
if grep -E '/test_|gtest|/bench' "$OUT/contents"; then echo "test files in the package"; fail=1; fi

dpkg-deb -I "$DEB" >"$OUT/info"
for script in postinst prerm postrm; do
  grep -q " $script" "$OUT/info" || { echo "no $script in the package"; fail=1; }
done
grep -q '^ Depends:.*libqt6sql6-ibase' "$OUT/info" || { echo "no database driver dependency"; fail=1; }
grep -q '^ Depends:.*libsystemd0' "$OUT/info" || { echo "shared library dependencies not computed"; fail=1; }
# One version: the package's is the one the programs say.
version=$(dpkg-deb -f "$DEB" Version)
for program in zelvar-db zelvarctl; do
  said=$("$BUILD/bin/$program" --version)
  [ "$said" = "$program $version" ] || { echo "$program says \"$said\", the package $version"; fail=1; }
done

# The unit as installed, its program pointed at this build (verify wants it to exist).
if command -v systemd-analyze >/dev/null 2>&1; then
  sed "s|/usr/bin/zelvar|$BUILD/bin/zelvar|" "$SRC/packaging/zelvar.service" >"$OUT/zelvar.service"
  if ! systemd-analyze verify "$OUT/zelvar.service" >"$OUT/verify.log" 2>&1; then
    # Only complaints about this unit count: a container's own units may be broken.
    if grep -i 'zelvar.service' "$OUT/verify.log"; then fail=1; fi
  fi
else
  echo "systemd-analyze not installed: the unit is not verified"
fi
[ $fail -eq 0 ] && echo "package ok: $(basename "$DEB"), $(wc -l <"$OUT/contents") entries"
exit $fail
