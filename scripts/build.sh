#!/usr/bin/env bash
# Configures and builds one flavour: scripts/build.sh [release|asan|fuzz]; prints the build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
case "$flavour" in
  release) dir="$top/build";      opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIRA_WERROR=ON) ;;
  asan)    dir="$top/build-asan"; opts=(-DCMAKE_BUILD_TYPE=Debug -DTOVIRA_SANITIZE=ON -DTOVIRA_BENCH=OFF -DTOVIRA_WERROR=ON) ;;
  fuzz)    dir="$top/build-fuzz"; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIRA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [release|asan|fuzz]" >&2; exit 2 ;;
esac
cmake -S "$top" -B "$dir" -G Ninja "${opts[@]}" >&2
cmake --build "$dir" >&2
echo "$dir"
