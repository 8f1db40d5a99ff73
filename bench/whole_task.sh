#!/usr/bin/env bash
# Whole-task benchmark: generates projects through quarno-cli and times
# `recalc` (decipher, recompute every single work, store). Prints the median
# of several runs and, when /usr/bin/time is installed, the peak memory of
# the recalc process.
#   bench/whole_task.sh [WORKS] [ITEMS] [RUNS] [TABLE4]
set -euo pipefail
cd "$(dirname "$0")/.."
CLI="$PWD/build/release/dist/quarno-cli"
WORKS="${1:-1}"
ITEMS="${2:-2000}"
RUNS="${3:-5}"
TABLE4="${4:-0}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FILE="$TMP/bench.gdxm"
TIMER=()
if [ -x /usr/bin/time ]; then TIMER=(/usr/bin/time -v -o "$TMP/time.txt"); fi
start=$(date +%s%N)
"${TIMER[@]}" "$CLI" gen --works "$WORKS" --items "$ITEMS" --table4 "$TABLE4" -o "$FILE" >/dev/null
echo "gen: $(( ($(date +%s%N) - start) / 1000000 )) ms (works=$WORKS items=$ITEMS table4=$TABLE4)"
if [ -f "$TMP/time.txt" ]; then
  echo "gen peak RSS: $(awk -F: '/Maximum resident/ {print int($2/1024)}' "$TMP/time.txt") MB"
fi
times=()
peaks=()
phases=()
for _ in $(seq "$RUNS"); do
  start=$(date +%s%N)
  "${TIMER[@]}" "$CLI" recalc "$FILE" 2>"$TMP/recalc.err" || { cat "$TMP/recalc.err"; exit 1; }
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
  phases+=("$(grep -o 'open.*' "$TMP/recalc.err" | tr -d '()')")
  if [ -f "$TMP/time.txt" ]; then
    peaks+=($(awk -F: '/Maximum resident/ {print int($2/1024)}' "$TMP/time.txt"))
  fi
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "recalc runs (ms): ${times[*]}"
echo "recalc median: ${sorted[$(( RUNS / 2 ))]} ms"
printf 'in-process: %s\n' "${phases[@]}"
if [ "${#peaks[@]}" -gt 0 ]; then
  echo "recalc peak RSS (MB): ${peaks[*]}"
fi
echo "file size: $(stat -c %s "$FILE") bytes"
