#!/usr/bin/env bash
# Whole-task benchmark: generates projects through quarno-cli and times
# `recalc` (decipher, recompute every single work, store). Prints the median
# of several runs.
#   bench/whole_task.sh [WORKS] [ITEMS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
CLI="$PWD/build/release/dist/quarno-cli"
WORKS="${1:-1}"
ITEMS="${2:-2000}"
RUNS="${3:-5}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FILE="$TMP/bench.gdxm"
start=$(date +%s%N)
"$CLI" gen --works "$WORKS" --items "$ITEMS" -o "$FILE" >/dev/null
echo "gen: $(( ($(date +%s%N) - start) / 1000000 )) ms (works=$WORKS items=$ITEMS)"
times=()
for _ in $(seq "$RUNS"); do
  start=$(date +%s%N)
  "$CLI" recalc "$FILE" 2>/dev/null
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "recalc runs (ms): ${times[*]}"
echo "recalc median: ${sorted[$(( RUNS / 2 ))]} ms"
echo "file size: $(stat -c %s "$FILE") bytes"
