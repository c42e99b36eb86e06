#!/usr/bin/env bash
# Starts the demo site. For now the server only shows its options.
set -euo pipefail
BUILD_DIR=${1:-build}
exec "$BUILD_DIR/bin/zelvar" --help
