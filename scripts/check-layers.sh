#!/usr/bin/env bash
# Keeps the build graph true to the layers written in cmake/layers.txt:
#  - a file in src/X includes only headers of X and of the folders below X;
#  - every folder of src/ has its place in cmake/layers.txt and its zelvar_module() line;
#  - zelvar_X links exactly the zelvar_* libraries of the folders its sources include.
# Prints one line per fault, naming the file and the include, and exits 1 when any.
#   scripts/check-layers.sh [ROOT]     ROOT: the source tree (default: this repository)
set -uo pipefail
ROOT=${1:-$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)}
LAYERS=$ROOT/cmake/layers.txt
CMAKELISTS=$ROOT/CMakeLists.txt
cd "$ROOT" || exit 2

faults=0
fault() {
  echo "check-layers: $*" >&2
  faults=$((faults + 1))
}

[ -f "$LAYERS" ] || { echo "check-layers: $LAYERS is missing" >&2; exit 2; }
[ -f "$CMAKELISTS" ] || { echo "check-layers: $CMAKELISTS is missing" >&2; exit 2; }

# below[X]: the folders right below X, as written.
declare -A below=()
while read -r folder rest; do
  [ -z "$folder" ] && continue
  case "$folder" in \#*) continue ;; esac
  if [ -n "${below[$folder]+set}" ]; then
    fault "cmake/layers.txt names $folder twice"
    continue
  fi
  below[$folder]=" $rest "
done < "$LAYERS"

for folder in "${!below[@]}"; do
  for b in ${below[$folder]}; do
    [ -n "${below[$b]+set}" ] || fault "cmake/layers.txt: $folder sits on $b, which has no line of its own"
  done
done

# allowed[X]: every folder below X, at any depth (the file must not loop).
declare -A allowed=()
closure() {
  local folder=$1 path=$2 b
  local result=" "
  for b in ${below[$folder]}; do
    case "$path" in *" $b "*)
      fault "cmake/layers.txt: $b is below itself (${path# }$b)"
      continue ;;
    esac
    [ -n "${below[$b]+set}" ] || continue
    [ -n "${allowed[$b]+set}" ] || closure "$b" "$path$b "
    result+="$b ${allowed[$b]# }"
  done
  allowed[$folder]=$result
}
for folder in "${!below[@]}"; do
  [ -n "${allowed[$folder]+set}" ] || closure "$folder" " $folder "
done

# Every folder of src/ has its layer.
declare -A is_src=()
for dir in src/*/; do
  [ -d "$dir" ] || continue
  folder=${dir#src/}
  folder=${folder%/}
  is_src[$folder]=1
  [ -n "${below[$folder]+set}" ] || fault "src/$folder has no line in cmake/layers.txt"
done

# The includes of our own folders: uses[X] collects the folders src/X includes.
declare -A uses=()
include_re='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<](([A-Za-z0-9_]+)/[^">]*)[">]'
while IFS= read -r hit; do
  [[ $hit =~ $include_re ]] || continue
  file=${BASH_REMATCH[1]}
  line=${BASH_REMATCH[2]}
  header=${BASH_REMATCH[3]}
  target=${BASH_REMATCH[4]}
  [ -n "${below[$target]+set}${is_src[$target]+set}" ] || continue  # not one of ours
  folder=${file#src/}
  folder=${folder%%/*}
  [ "$target" = "$folder" ] && continue
  uses[$folder]+=" $target"
  [ -n "${below[$folder]+set}" ] || continue  # already reported above
  case "${allowed[$folder]}" in
    *" $target "*) ;;
    *) fault "$file:$line includes \"$header\": $target is not below $folder (cmake/layers.txt)" ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' src \
           --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' | sort -t: -k1,1 -k2,2n)

# zelvar_module(NAME DEPS ...) calls, each joined onto one line.
declare -A links=()
while read -r name deps; do
  links[$name]=" "
  for d in $deps; do
    case "$d" in zelvar_*) links[$name]+="${d#zelvar_} " ;; esac
  done
done < <(sed -e 's/#.*//' "$CMAKELISTS" |
         awk '/zelvar_module[[:space:]]*\(/ { call = ""; inside = 1 }
              inside { call = call " " $0 }
              inside && /\)/ { inside = 0
                               sub(/.*zelvar_module[[:space:]]*\(/, "", call)
                               sub(/\).*/, "", call)
                               gsub(/DEPS/, "", call)
                               print call }')

for folder in $(printf '%s\n' "${!is_src[@]}" | sort); do
  [ -n "${links[$folder]+set}" ] || fault "src/$folder has no zelvar_module($folder ...) in CMakeLists.txt"
done
for name in $(printf '%s\n' "${!links[@]}" | sort); do
  [ -n "${below[$name]+set}" ] || fault "CMakeLists.txt: zelvar_module($name) has no line in cmake/layers.txt"
  declare -A needed=()
  for t in ${uses[$name]:-}; do needed[$t]=1; done
  for t in $(printf '%s\n' "${!needed[@]}" | sort); do
    case "${links[$name]}" in
      *" $t "*) ;;
      *) fault "CMakeLists.txt: src/$name includes $t/ but zelvar_$name does not link zelvar_$t" ;;
    esac
  done
  for d in ${links[$name]}; do
    [ -n "${needed[$d]+set}" ] ||
      fault "CMakeLists.txt: zelvar_$name links zelvar_$d but no file of src/$name includes $d/"
  done
  unset needed
done

if [ "$faults" -gt 0 ]; then
  echo "check-layers: $faults fault(s); the layers are in cmake/layers.txt" >&2
  exit 1
fi
echo "check-layers: src/ keeps its layers and CMakeLists.txt links what each folder includes"
