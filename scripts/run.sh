#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it. Without a display
# it shows the engine at work through quarno-cli instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
DIST=build/release/dist
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$DIST/quarno" "$@"
fi
exec bash scripts/demo.sh
