#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need; does nothing when all
# are present.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config git
  # libraries (libxcb: the player finds the recorder's window through the X server)
  qt6-base-dev libxcb1-dev libturbojpeg0-dev libjpeg62-turbo-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libgtest-dev libbenchmark-dev
  # export manifests: SHA-256 and Ed25519 signatures
  libsodium-dev
  # fonts the drawing falls back to
  fonts-liberation fonts-dejavu-core
  # test tools (python3: the language files' generator, whose check is a test)
  xvfb ffmpeg poppler-utils socat python3
  # Debian packages and their checks (rsvg-convert renders the icon)
  dpkg-dev lintian appstream desktop-file-utils man-db groff-base librsvg2-bin bash-completion
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
