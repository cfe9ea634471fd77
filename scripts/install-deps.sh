#!/usr/bin/env bash
# Installs every Debian package Corvink needs to build, run and test.
# Idempotent: packages already present are not touched, and apt is not
# consulted at all when everything is installed.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git python3
    libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev
    libfontconfig-dev fonts-noto-cjk fonts-dejavu-core
    libsndfile1-dev nlohmann-json3-dev
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
    zenity xvfb xauth xdotool imagemagick
    desktop-file-utils shared-mime-info
    clang-format clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}"
