#!/usr/bin/env bash
# Sets everything up, writes a demo archive, shows what tovira-archive reads from it, and starts
# the player with the demo archive as its local archive.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=$("$top/scripts/build.sh" release)
tool="$build/bin/tovira-archive"
archive="$top/demo/archive"
date=$(date +%d-%m-%Y)

home="$top/demo/home"
rm -rf "$archive"
mkdir -p "$top/demo"
# The player's home gets the demo day selected and a tile per camera: the player opens the day
# at start-up, and Play plays it.
"$tool" demo "$archive" --date "$date" --player-home "$home"
echo "== days";    "$tool" days    --root "$archive"
echo "== cameras"; "$tool" cameras --root "$archive" --date "$date"
echo "== slots of camera 0"; "$tool" slots --root "$archive" --date "$date" --camera 0
"$tool" frame --root "$archive" --date "$date" --camera 0 --at 08:10:00 --out "$top/demo/frame.jpg"
echo "== verify";  "$tool" verify --root "$archive"

# The player, with the demo archive as its local archive: a registry of its own under demo/
# (HomeDir the player's home folder, HomeDir1 the archive) and the shipped language files.
registry="$top/demo/registry"
mkdir -p "$home/language" "$registry/HKEY_LOCAL_MACHINE/Software/Velmaro"
cp "$top"/language/*.lng "$home/language/"
printf 'HomeDir=%s/\nHomeDir1=%s\n' "$home" "$archive" > "$registry/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex"
export TOVIREX_REGISTRY="$registry"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "== no desktop here (DISPLAY is not set): to see the player, run on a desktop"
  echo "   TOVIREX_REGISTRY=$registry $build/bin/tovira"
  exit 0
fi
echo "== the player (close it with the cross at its top right)"
exec "$build/bin/tovira"
