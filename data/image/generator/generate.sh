#!/bin/sh
# Rebuilds font.png (from the hand-drawn glyphs in font.txt) and skin_00.png
# ... skin_04.png (from code and the system's DejaVu fonts, Debian
# fonts-dejavu-core) in data/image. Needs g++, SDL2, SDL2_image and SDL2_ttf
# development files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(dirname "$here")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -o "$tmp/make_images" "$here/make_images.cpp" \
    $(pkg-config --cflags --libs sdl2 SDL2_ttf SDL2_image) -lm
"$tmp/make_images" "$out" "$here/font.txt"
echo "wrote $out/font.png and $out/skin_00.png ... skin_04.png"
