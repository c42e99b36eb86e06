#!/usr/bin/env bash
# scripts/check-layers.sh against small trees: a sound one passes, each broken one fails
# with a line naming what is wrong.
#   check_layers_test.sh PATH/TO/check-layers.sh
set -uo pipefail
CHECK=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

# A sound tree: low < mid < high, and side on low.
sound_tree() {
  local t=$1
  rm -rf "$t"
  mkdir -p "$t/cmake" "$t/src/low" "$t/src/mid" "$t/src/high" "$t/src/side"
  printf '# order\nlow\nmid low\nhigh mid\nside low\n' > "$t/cmake/layers.txt"
  cat > "$t/CMakeLists.txt" <<'CMAKE'
zelvar_module(low DEPS Qt6::Core)
zelvar_module(mid DEPS zelvar_low)
zelvar_module(high DEPS zelvar_low # the low folder
                        zelvar_mid Qt6::Network)
zelvar_module(side DEPS zelvar_low)
CMAKE
  printf '#pragma once\n#include <QString>\n' > "$t/src/low/low.h"
  printf '#include "mid/mid.h"\n#include "low/low.h"\n' > "$t/src/mid/mid.cpp"
  printf '#pragma once\n#include "low/low.h"\n' > "$t/src/mid/mid.h"
  printf '#include "mid/mid.h"\n  #  include <low/low.h>\n#include <sys/socket.h>\n' \
    > "$t/src/high/high.cpp"
  printf '#include "low/low.h"\n' > "$t/src/side/side.cpp"
}

# expect NAME EXIT TEXT: the check on $WORK/t exits EXIT and, when TEXT is given, says it.
expect() {
  local name=$1 want=$2 text=${3:-} out code
  out=$(bash "$CHECK" "$WORK/t" 2>&1)
  code=$?
  if [ "$code" != "$want" ]; then
    echo "FAIL $name: exit $code, expected $want"$'\n'"$out"
    failures=$((failures + 1))
  elif [ -n "$text" ] && ! grep -qF -- "$text" <<< "$out"; then
    echo "FAIL $name: no line with: $text"$'\n'"$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

sound_tree "$WORK/t"
expect "sound tree" 0

sound_tree "$WORK/t"
printf '#include "high/high.h"\n' >> "$WORK/t/src/low/low.h"
expect "include of a higher folder" 1 \
  'src/low/low.h:3 includes "high/high.h": high is not below low'

sound_tree "$WORK/t"
printf '#include "side/side.h"\n' >> "$WORK/t/src/mid/mid.cpp"
expect "include of a folder beside" 1 'src/mid/mid.cpp:3 includes "side/side.h": side is not below mid'

sound_tree "$WORK/t"
sed -i 's/zelvar_module(side DEPS zelvar_low)/zelvar_module(side)/' "$WORK/t/CMakeLists.txt"
expect "include without its link" 1 'src/side includes low/ but zelvar_side does not link zelvar_low'

sound_tree "$WORK/t"
sed -i 's/zelvar_module(side DEPS zelvar_low)/zelvar_module(side DEPS zelvar_low zelvar_mid)/' \
  "$WORK/t/CMakeLists.txt"
expect "link without an include" 1 'zelvar_side links zelvar_mid but no file of src/side includes mid/'

sound_tree "$WORK/t"
mkdir -p "$WORK/t/src/extra" && touch "$WORK/t/src/extra/extra.cpp"
expect "folder without a layer" 1 'src/extra has no line in cmake/layers.txt'

sound_tree "$WORK/t"
sed -i 's/^low$/low high/' "$WORK/t/cmake/layers.txt"
expect "layers that loop" 1 'is below itself'

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
