#!/bin/sh
# Makes engine.ogg, the default mine sound: a short synthesised thump, a
# falling sine with a burst of brown noise on top, fading out over 0.3 s.
# Needs sox with Ogg Vorbis support. Run from anywhere; writes beside itself.
set -eu
out="$(dirname "$0")/engine.ogg"
sox -R -n -r 44100 -c 1 -C 4 "$out" \
    synth 0.3 sine 180-45 \
    synth 0.3 brownnoise mix \
    fade l 0 0.3 0.29 \
    gain -n -1
echo "wrote $out"
