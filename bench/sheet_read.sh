#!/usr/bin/env bash
# Reading a 10,000-row, 12-column .xlsx: quarno's reader (bench/SheetReadBench.cpp) and, on the
# same file in the same run, Python's openpyxl (Debian python3-openpyxl) when it is installed.
#   bench/sheet_read.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-5}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
export QUARNO_BENCH_SHEET="$TMP/bill.xlsx"
build/release/bench/quarno_bench --benchmark_filter='SheetRead' \
    --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true
PY=/usr/bin/python3
if "$PY" -c 'import openpyxl' 2>/dev/null; then
  "$PY" - "$QUARNO_BENCH_SHEET" "$RUNS" <<'PYEOF'
import statistics, sys, time
import openpyxl
path, runs = sys.argv[1], int(sys.argv[2])
def once(read_only):
    start = time.perf_counter()
    wb = openpyxl.load_workbook(path, read_only=read_only, data_only=True)
    rows = [[("" if v is None else str(v)) for v in row] for row in wb.worksheets[0].iter_rows(values_only=True)]
    assert len(rows) == 10001, len(rows)
    return time.perf_counter() - start
for read_only in (True, False):
    times = [once(read_only) for _ in range(runs)]
    print(f"openpyxl {openpyxl.__version__} load_workbook(read_only={read_only}, data_only=True) + all values as text: "
          f"median {statistics.median(times) * 1000:.0f} ms of {runs} runs")
PYEOF
else
  echo "openpyxl not installed: apt-get install python3-openpyxl for the side-by-side figure"
fi
