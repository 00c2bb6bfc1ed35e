#!/usr/bin/env bash
# Builds the Debian packages tovira, tovira-tools and tovira-server from the release build into
# build/packages/ and prints their paths.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=$("$top/scripts/build.sh" release packages)
ls "$build"/packages/*.deb
