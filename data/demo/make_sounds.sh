#!/usr/bin/env bash
# Makes the demo chart's sounds with sox (synthesised; nothing is sampled).
# Run from anywhere: the files land beside this script. Re-running rewrites
# them with the same content.
set -euo pipefail
cd "$(dirname "$0")"
command -v sox >/dev/null || { echo "sox is needed (apt-get install sox)" >&2; exit 1; }

rate=22050
out() { sox -q -n -r "$rate" -c 1 -b 16 "$@"; }

# Drums (background)
out kick.wav synth 0.25 sine 160-45 fade 0 0.25 0.2 gain -3
out snare.wav synth 0.16 whitenoise gain -8 highpass 900 fade 0 0.16 0.14
out hat.wav synth 0.05 whitenoise gain -12 highpass 7000 fade 0 0.05 0.045
# Key sounds: plucked C major notes for the seven keys
i=4
for note in C4 D4 E4 G4 A4 C5 D5; do
    out "key$i.wav" synth 0.35 pluck "$note" fade 0 0.35 0.3 gain -4
    i=$((i + 1))
done
# Scratch: a short band of noise sweeping down
out scratch.wav synth 0.12 pinknoise bandpass 1800 600 fade 0 0.12 0.1 gain -2
# Bass line note and a sustained tone for long notes
out bass.wav synth 0.4 pluck A2 fade 0 0.4 0.3 gain -2
out long.wav synth 1.2 sine E5 sine B5 remix - fade 0.02 1.2 0.4 gain -9
# Pad chord that rings under two measures, compressed as Ogg Vorbis
sox -q -n -r "$rate" -c 1 pad.ogg synth 3.2 sine C4 sine E4 sine G4 remix - fade 0.3 3.2 1.0 gain -14
# Final bell
out bell.wav synth 1.5 sine 880 sine 1320 remix - fade 0 1.5 1.4 gain -8
