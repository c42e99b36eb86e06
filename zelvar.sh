#!/usr/bin/env bash
# Zelvar's two set-up commands:
#   ./zelvar.sh run    install, build, create the demo site if missing, start it
#   ./zelvar.sh test   install, build, run every test
#   ./zelvar.sh package   build a release and the .deb (in build-package/)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

BUILD_DIR=${ZELVAR_BUILD_DIR:-build}
JOBS=${ZELVAR_JOBS:-$(nproc)}

install_deps() { scripts/install-deps.sh; }

build() {
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${ZELVAR_BUILD_TYPE:-RelWithDebInfo}" \
    ${ZELVAR_CMAKE_ARGS:-} >/dev/null
  cmake --build "$BUILD_DIR" -j"$JOBS"
}

case "${1:-}" in
  test)
    install_deps
    build
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS" "${@:2}"
    ;;
  run)
    install_deps
    build
    exec scripts/run-demo.sh "$BUILD_DIR" "${@:2}"
    ;;
  build)
    install_deps
    build
    ;;
  package)
    install_deps
    # A release build of its own, without the tests, so the package holds no test tooling.
    BUILD_DIR=${ZELVAR_BUILD_DIR:-build-package}
    ZELVAR_BUILD_TYPE=${ZELVAR_BUILD_TYPE:-Release}
    ZELVAR_CMAKE_ARGS="${ZELVAR_CMAKE_ARGS:-} -DZELVAR_BUILD_TESTS=OFF -DZELVAR_BUILD_BENCH=OFF"
    build
    (cd "$BUILD_DIR" && cpack -G DEB)
    ls -1 "$BUILD_DIR"/zelvar_*.deb
    ;;
  *)
    echo "usage: $0 run|test|build|package" >&2
    exit 2
    ;;
esac
