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
for f in /usr/bin/zelvar /usr/bin/zelvar-sim /usr/bin/zelvarctl /usr/bin/zelvar-db \
         /usr/lib/systemd/system/zelvar.service /usr/lib/sysusers.d/zelvar.conf \
         /usr/share/zelvar/db/schema.sql /usr/share/zelvar/db/procedures.sql \
         /usr/share/zelvar/db/demo.sql /usr/share/doc/zelvar/README.md \
         /usr/share/doc/zelvar/operations.md /usr/share/doc/zelvar/database.md; do
  grep -qx "$f" "$OUT/contents" || { echo "missing from the package: $f"; fail=1; }
done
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
