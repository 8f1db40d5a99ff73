#!/usr/bin/env bash
# A headless demonstration of the engine through quarno-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI="$PWD/build/release/dist/quarno-cli"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

echo "== Formula text 人工费×3.5% with 人工费=1000"
"$CLI" eval "人工费×3.5%" "人工费=1000"
echo "== Fee formula over budget variables"
"$CLI" eval "(直接费+间接费+利润)×3.41%" "直接费=125000;间接费=18000;利润=9600"
echo "== Amount in capital-money words: 1234.56"
"$CLI" bigrmb 1234.56
echo "== A new project file, stored as an encrypted archive"
"$CLI" new "$WORK/示例项目.gdxm" --name "示例县广电网络改造工程"
echo "== Its information rows"
"$CLI" info "$WORK/示例项目.gdxm"
echo "== A query on it"
"$CLI" sql "$WORK/示例项目.gdxm" "select XMMC, ZYLB, WJBB2 from JBXX where not XM"
