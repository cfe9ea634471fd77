#!/bin/sh
# CPU the player takes, in percent of one core, under a virtual X server
# (Xvfb, no GPU): the same path a desktop without a graphics driver takes.
#
#   bench/cpu_usage.sh [-b BUILD] [-s SECONDS] [-w WARMUP] [-x SCALE] idle
#   bench/cpu_usage.sh [-b BUILD] [-s SECONDS] [-w WARMUP] [-x SCALE] play [CHART]
#
# -x SCALE starts the player with [Main] Scale=SCALE (1 to 4) in its cvk.ini.
# idle: the player with no chart, showing its idle screen.
# play: the player started on CHART (default data/demo/demo.bme), which it
#       plays from its command line.
# The player's user and system time (all its threads, from /proc/PID/stat)
# is read after WARMUP seconds (default 3) and again SECONDS later (default
# 10); the difference over the wall time is the figure printed. Targets:
# idle at most 3 %, playing at most 6 %.
# With xdotool installed the window's caption is printed too; in play mode
# a caption that does not name the chart is reported.
# Sound goes to SDL's dummy audio driver unless SDL_AUDIODRIVER is set, so
# the figure does not depend on the machine's sound server.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
seconds=10
warmup=3
scale=""
while getopts b:s:w:x: opt; do
    case $opt in
        b) build=$(cd "$OPTARG" && pwd) ;;
        s) seconds=$OPTARG ;;
        w) warmup=$OPTARG ;;
        x) scale=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
mode=${1:-idle}
chart=""
case $mode in
    idle) ;;
    play) chart=${2:-$here/data/demo/demo.bme} ;;
    *) echo "usage: $0 [-b BUILD] [-s SECONDS] [-w WARMUP] [-x SCALE] idle|play [CHART]" >&2; exit 2 ;;
esac

player="$build/corvink"
[ -x "$player" ] || { echo "no player at $player (build first)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d)
xpid=""
ppid_=""
cleanup() {
    [ -n "$ppid_" ] && kill "$ppid_" 2>/dev/null && wait "$ppid_" 2>/dev/null || true
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# A signal (a closed pipe too) ends the script through the EXIT trap, so the
# player and the server never outlive it.
trap 'exit 1' INT TERM HUP PIPE

# A free display number: the first without a lock file.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done

# The player writes cvk.ini beside itself: run a copy of it in a scratch folder
# so the measurement never touches the build's settings.
cp "$player" "$work/corvink"
cp -r "$build/image" "$work/image" 2>/dev/null || cp -r "$here/data/image" "$work/image"
[ -d "$build/sound" ] && cp -r "$build/sound" "$work/sound"
[ -n "$scale" ] && printf '[Main]\r\nKey="Corvink"\r\nScale=%s\r\n' "$scale" >"$work/cvk.ini"

# A runtime folder of its own: the player hands its command line to a copy
# already running for the same user and ends, so it must not meet one.
mkdir -m 700 "$work/run"
cd "$work"
if [ -n "$chart" ]; then
    DISPLAY=":$n" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
        ./corvink "$chart" >"$work/player.log" 2>&1 &
else
    DISPLAY=":$n" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
        ./corvink >"$work/player.log" 2>&1 &
fi
ppid_=$!

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$ppid_/stat"; }
sleep "$warmup"
kill -0 "$ppid_" 2>/dev/null || { echo "the player ended early:" >&2; cat "$work/player.log" >&2; exit 1; }
c0=$(cpu)
t0=$(date +%s.%N)
sleep "$seconds"
kill -0 "$ppid_" 2>/dev/null || { echo "the player ended early:" >&2; cat "$work/player.log" >&2; exit 1; }
c1=$(cpu)
t1=$(date +%s.%N)
threads=$(ls "/proc/$ppid_/task" | wc -l)
# A playing player names the chart in its caption; say so when it does not
# (a build whose player cannot play charts yet shows its idle screen).
caption=""
if command -v xdotool >/dev/null; then
    caption=$(DISPLAY=":$n" xdotool search --name '^Corvink' getwindowname %@ 2>/dev/null | head -n 1 || true)
fi
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v mode="$mode" -v th="$threads" \
    'BEGIN { printf "%s: %.1f %% of one core over %.1f s (%d threads)\n", mode, 100 * (c1 - c0) / hz / (t1 - t0), t1 - t0, th }'
[ -n "$caption" ] && echo "caption: $caption"
if [ "$mode" = play ] && [ -n "$caption" ]; then
    case $caption in
        *"$chart"*) ;;
        *) echo "warning: the caption does not name the chart: this player did not play it" ;;
    esac
fi
