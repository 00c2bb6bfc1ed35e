#!/usr/bin/env bash
# Sets everything up, writes a demo archive and shows what tovira-archive reads from it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=$("$top/scripts/build.sh" release)
tool="$build/bin/tovira-archive"
archive="$top/demo/archive"
date=$(date +%d-%m-%Y)

rm -rf "$archive"
"$tool" demo "$archive" --date "$date"
echo "== days";    "$tool" days    --root "$archive"
echo "== cameras"; "$tool" cameras --root "$archive" --date "$date"
echo "== slots of camera 0"; "$tool" slots --root "$archive" --date "$date" --camera 0
"$tool" frame --root "$archive" --date "$date" --camera 0 --at 08:10:00 --out "$top/demo/frame.jpg"
echo "== verify";  "$tool" verify --root "$archive"
