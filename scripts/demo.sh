#!/usr/bin/env bash
# A headless demonstration of the engine through quarno-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=build/release/dist/quarno-cli
echo "== Formula: 人工费×3.5% with 人工费=1000"
"$CLI" eval "人工费×3.5%" "人工费=1000"
echo "== Amount in capital-money words: 1234.56"
"$CLI" bigrmb 1234.56
