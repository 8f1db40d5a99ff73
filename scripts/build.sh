#!/usr/bin/env bash
# Configures and builds the release tree; the program folder ends up in
# build/release/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/release/CMakeCache.txt ]; then
  cmake --preset release
fi
cmake --build --preset release -j "$(nproc)"
