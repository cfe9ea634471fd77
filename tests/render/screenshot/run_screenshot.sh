#!/bin/sh
# Builds render_screenshot against the core library of BUILD (default build/),
# runs it in a virtual X display and saves a screenshot of the whole screen.
# Usage: tests/render/screenshot/run_screenshot.sh [OUT.png] [BUILD]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build/render_screenshot.png}
build=${2:-$root/build}
cmake --build "$build" --target corvink_core -j4 >/dev/null
g++ -std=c++20 -O2 -o "$build/render_screenshot" "$here/render_screenshot.cpp" \
    -I"$root/src" -I"$build/generated" "$build/libcorvink_core.a" \
    $(pkg-config --cflags --libs sdl2 SDL2_image SDL2_ttf fontconfig sndfile libavformat libavcodec libswscale libavutil) -lpthread
xvfb-run -a -s "-screen 0 800x400x24" sh -c "
  '$build/render_screenshot' '$root/data/' 4 &
  sleep 2
  import -window root '$out'
  wait"
echo "screenshot: $out"
