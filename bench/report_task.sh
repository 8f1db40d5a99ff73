#!/usr/bin/env bash
# Whole-task report benchmark: a generated project of WORKS single works, recomputed, then every
# report it offers written through quarno-cli report into one PDF and into one workbook. Prints
# the runs and the median of each (wall, and CPU = user + system when /usr/bin/time is there),
# the page count of the PDF and the file sizes.
#   bench/report_task.sh [WORKS] [ITEMS] [RUNS] [TABLE4]
set -euo pipefail
cd "$(dirname "$0")/.."
CLI="$PWD/build/release/dist/quarno-cli"
WORKS="${1:-20}"
ITEMS="${2:-100}"
RUNS="${3:-3}"
TABLE4="${4:-20}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
FILE="$TMP/bench.gdxm"
"$CLI" gen --works "$WORKS" --items "$ITEMS" --table4 "$TABLE4" -o "$FILE" >/dev/null
"$CLI" recalc "$FILE" >/dev/null 2>&1
echo "project: works=$WORKS items=$ITEMS table4=$TABLE4, $(stat -c %s "$FILE") bytes"
for kind in pdf xlsx; do
  times=()
  cpus=()
  for _ in $(seq "$RUNS"); do
    rm -f "$TMP/out.$kind"
    start=$(date +%s%N)
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f "%U %S" -o "$TMP/cpu.txt" "$CLI" report "$FILE" -o "$TMP/out.$kind" >/dev/null 2>"$TMP/report.err" \
        || { cat "$TMP/report.err"; exit 1; }
      cpus+=($(awk '{printf "%d", ($1 + $2) * 1000}' "$TMP/cpu.txt"))
    else
      "$CLI" report "$FILE" -o "$TMP/out.$kind" >/dev/null 2>"$TMP/report.err" || { cat "$TMP/report.err"; exit 1; }
    fi
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "$kind runs wall (ms): ${times[*]}"
  echo "$kind median wall: ${sorted[$(( RUNS / 2 ))]} ms, $(stat -c %s "$TMP/out.$kind") bytes"
  if [ "${#cpus[@]}" -gt 0 ]; then
    sortedc=($(printf '%s\n' "${cpus[@]}" | sort -n))
    echo "$kind runs CPU (ms): ${cpus[*]}; median CPU: ${sortedc[$(( RUNS / 2 ))]} ms"
  fi
  if [ "$kind" = pdf ] && command -v pdfinfo >/dev/null; then
    echo "pdf pages: $(pdfinfo "$TMP/out.pdf" | awk '/^Pages:/ {print $2}')"
  fi
done
