#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# usage: tools/install-deps.sh [extra packages...]
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config
  libgtest-dev libbenchmark-dev
  libcli11-dev libpng-dev nlohmann-json3-dev nettle-dev
  xorriso xdelta3 pngcheck imagemagick
  python3-pil
  util-linux
  valgrind time libclang-rt-14-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
