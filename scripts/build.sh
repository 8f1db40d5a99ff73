#!/usr/bin/env bash
# Configures and builds the release tree; the program folder ends up in
# build/release/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
# A source file added to an existing tree is not always seen by moc's
# up-to-date check: when a target's moc settings changed after its last
# moc run, let moc look again.
find build/release -name AutogenInfo.json | while read -r info; do
  infodir="$(dirname "$info")"                       # .../CMakeFiles/<target>_autogen.dir
  stamp="$(dirname "$(dirname "$infodir")")/$(basename "$infodir" .dir)/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done
cmake --build --preset release -j "$(nproc)"
