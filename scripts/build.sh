#!/usr/bin/env bash
# Configures and builds one flavour: scripts/build.sh [release|asan|tsan|fuzz] [TARGET...];
# prints the build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
case "$flavour" in
  release) dir="$top/build";      opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIRA_WERROR=ON) ;;
  asan)    dir="$top/build-asan"; opts=(-DCMAKE_BUILD_TYPE=Debug -DTOVIRA_SANITIZE=ON -DTOVIRA_BENCH=OFF -DTOVIRA_WERROR=ON) ;;
  tsan)    dir="$top/build-tsan"; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIRA_BENCH=OFF
                                       "-DCMAKE_CXX_FLAGS=-fsanitize=thread" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread") ;;
  fuzz)    dir="$top/build-fuzz"; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIRA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [release|asan|tsan|fuzz] [TARGET...]" >&2; exit 2 ;;
esac
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S "$top" -B "$dir" -G Ninja "${opts[@]}" >&2
cmake --build "$dir" "${targets[@]}" >&2
echo "$dir"
