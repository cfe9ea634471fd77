#!/usr/bin/env bash
# Makes the demo chart's pictures and its movie with ffmpeg (generated
# patterns; nothing is photographed or filmed). Run from anywhere: the files
# land beside this script. Re-running rewrites them.
set -euo pipefail
cd "$(dirname "$0")"
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (apt-get install ffmpeg)" >&2; exit 1; }

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
still() { ff -f lavfi -i "$1" -frames:v 1 -pix_fmt rgb24 "$2"; }

# Base pictures: two moods that alternate every few measures.
still "gradients=s=256x256:c0=0x102050:c1=0x4070c0:x0=0:y0=0:x1=256:y1=256:seed=7" bga_blue.png
still "gradients=s=256x256:c0=0x401020:c1=0xc06030:x0=256:y0=0:x1=0:y1=256:seed=3" bga_red.png
# Layer picture: shapes on black (black is transparent when drawn over the base).
still "color=c=black:s=256x256,drawbox=x=24:y=24:w=64:h=64:c=0xffe040:t=fill,drawbox=x=168:y=40:w=56:h=150:c=0x40ff90:t=6,drawbox=x=16:y=212:w=224:h=24:c=0xffffff:t=3" bga_layer.png
# Poor picture: shown while the latest judgement is a miss.
still "color=c=0x600000:s=256x256,drawgrid=w=32:h=32:c=0xff4040:t=4,drawbox=x=64:y=112:w=128:h=32:c=0xffffff:t=fill" bga_poor.png
# Sheet for the #BGA crops: four 128 x 128 tiles of different colours.
still "color=c=0x2080ff:s=256x256,drawbox=x=128:y=0:w=128:h=128:c=0xff8020:t=fill,drawbox=x=0:y=128:w=128:h=128:c=0x20c040:t=fill,drawbox=x=128:y=128:w=128:h=128:c=0xc020c0:t=fill" bga_sheet.png
# A short movie: 4 s of a moving test pattern, MPEG-1 at 25 frames a second.
ff -f lavfi -i "testsrc2=s=160x120:r=25:d=4" -c:v mpeg1video -q:v 14 -an movie.mpg
