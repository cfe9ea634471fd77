#!/usr/bin/env python3
"""Writes the chart folders of the check tests: one folder per case, each a
complete clean chart with small real media except for the one defect the
case shows. expected.txt beside each chart is what `corvink-chart check CASE`
prints (run from this folder); the test rewrites it when
CORVINK_UPDATE_CHECK_EXPECTED=1 is set, and a changed one is reviewed like
code. Needs ffmpeg for the one Ogg Vorbis file. Re-running rewrites the
folders with the same content.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))


def write_wav(path, freq=440.0, seconds=0.05, rate=22050):
    frames = int(seconds * rate)
    data = b"".join(
        struct.pack("<h", int(8000 * math.sin(2 * math.pi * freq * n / rate) * (1 - n / frames)))
        for n in range(frames))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data)


def write_ogg(path, freq=660.0):
    tmp = path + ".tmp.wav"
    write_wav(tmp, freq)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", tmp, "-c:a", "libvorbis",
                    "-f", "ogg", path], check=True)
    os.remove(tmp)


def write_bmp(path, width=8, height=8, colour=(40, 80, 200), claimed=None):
    """A 24-bit BMP; with `claimed` (w, h) only a header claiming that size."""
    w, h = claimed or (width, height)
    row = (w * 3 + 3) & ~3
    pixels = b"" if claimed else bytes(colour[::-1]) * width + b"\0" * (row - width * 3)
    pixels = pixels * (0 if claimed else height)
    header = struct.pack("<2sIHHI", b"BM", 54 + row * h, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, row * h, 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


HEADER = """#PLAYER 1
#GENRE Test
#TITLE {title}
#ARTIST {artist}
#BPM {bpm}
#PLAYLEVEL 1
#RANK 2
#TOTAL 200
"""

DEFS = """
#WAV01 kick.wav
#WAV02 {snare}
#BMP01 {picture}
"""

DATA = """
#00111:01000200
#00104:01
"""


def chart(title="Check Fixture", artist="Corvink", bpm="120", snare="snare.wav",
          picture="pic.bmp", defs=True, data=DATA, extra=""):
    text = HEADER.format(title=title, artist=artist, bpm=bpm)
    if defs:
        text += DEFS.format(snare=snare, picture=picture)
    return text + extra + data


def case(name, text, files=("kick.wav", "snare.wav", "pic.bmp"), encoding="utf-8",
         chart_name="song.bms"):
    folder = os.path.join(HERE, name)
    kept = {}
    for name_kept in ("expected.txt", "status") + tuple(f for f in files if f.endswith(".ogg")):
        path = os.path.join(folder, name_kept)
        if os.path.exists(path):
            kept[name_kept] = open(path, "rb").read()
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, chart_name), "wb") as f:
        if isinstance(text, str) and not chart_name.endswith(".bmson"):
            text = text.replace("\n", "\r\n")
        f.write(text.encode(encoding) if isinstance(text, str) else text)
    for file in files:
        path = os.path.join(folder, file)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        low = file.lower()
        if low.endswith(".wav"):
            write_wav(path, 220.0 + 40 * len(file))
        elif low.endswith(".ogg"):
            if file not in kept:
                write_ogg(path)
        elif low.endswith(".bmp"):
            write_bmp(path)
    for name_kept, data in kept.items():
        with open(os.path.join(folder, name_kept), "wb") as f:
            f.write(data)
    return folder


def main():
    case("clean", chart())
    case("missing_file", chart(), files=("kick.wav", "pic.bmp"))
    case("missing_folder", chart(snare="sounds\\snare.wav"), files=("kick.wav", "pic.bmp"))
    case("extension_fallback", chart(), files=("kick.wav", "snare.ogg", "pic.bmp"))
    case("case_mismatch", chart(snare="Snare.WAV"))
    folder = case("undecodable", chart(), files=("kick.wav", "pic.bmp"))
    with open(os.path.join(folder, "snare.wav"), "wb") as f:
        f.write(b"RIFF\x24\0\0\0WAVEnot a sound at all")
    folder = case("picture_too_large", chart(), files=("kick.wav", "snare.wav"))
    write_bmp(os.path.join(folder, "pic.bmp"), claimed=(20000, 20000))
    case("non_ascii_name", chart(snare="スネア.wav"), files=("kick.wav", "スネア.wav", "pic.bmp"))
    # The stage picture is named by the chart, though the player does not
    # show it: not unused.
    case("unused_file", chart(extra="\n#STAGEFILE stage.bmp\n"),
         files=("kick.wav", "snare.wav", "pic.bmp", "hat.wav", "stage.bmp"))
    case("no_object", chart(defs=False, data=""), files=())
    # Branch 2 names a file that is missing; the missing #WAV02 is the same
    # in both branches and is reported once.
    case("random_branches",
         chart(extra="""
#WAV03 kick.wav
#RANDOM 2
#IF 1
#00112:03
#ENDIF
#IF 2
#WAV03 hat.wav
#00112:03
#ENDIF
"""), files=("kick.wav", "pic.bmp"))
    # The inner block lies in branch 2 of the outer one: its branch 2 is
    # checked with the outer block at 2.
    case("random_nested",
         chart(extra="""
#WAV03 kick.wav
#RANDOM 2
#IF 2
#RANDOM 2
#IF 2
#WAV03 hat.wav
#ENDIF
#ENDIF
#00112:03
"""))
    case("random_limit",
         chart(extra="""
#RANDOM 100
#IF 1
#00112:01
#ENDIF
"""))
    # Shift_JIS text with one line written in UTF-8.
    sjis = chart(title="テスト").replace("\n", "\r\n").encode("cp932")
    sjis = sjis.replace(b"#ARTIST Corvink", "#ARTIST コルビンク".encode("utf-8"))
    case("text_shift_jis", sjis)
    # The comment (a line the reader skips) gives no finding of its own.
    case("text_utf8", chart(title="テスト", extra="\nコメント\n"))
    case("fault", chart(bpm="1e39"))
    # bmson names its files in sound_channels and bga_header.
    case("bmson_missing_sound", """{"version":"1.0.0",
 "info":{"title":"Check Fixture","artist":"Corvink","genre":"Test","mode_hint":"beat-7k",
         "init_bpm":120,"resolution":240,"judge_rank":100,"total":100,"level":1},
 "lines":[{"y":0},{"y":960},{"y":1920}],
 "sound_channels":[
   {"name":"kick.wav","notes":[{"x":1,"y":960,"l":0,"c":false}]},
   {"name":"snare.wav","notes":[{"x":2,"y":1200,"l":0,"c":false}]}],
 "bga":{"bga_header":[{"id":5,"name":"pic.bmp"}],"bga_events":[{"y":960,"id":5}],
        "layer_events":[],"poor_events":[]}}
""", files=("kick.wav", "pic.bmp"), chart_name="song.bmson")

    # Definitions and ids.
    case("unused_definition", chart(extra="#WAV03 hat.wav\n"),
         files=("kick.wav", "snare.wav", "pic.bmp", "hat.wav"))
    case("undefined_id", chart(extra="#00112:0300\n"))
    case("duplicate_definition", chart(extra="#WAV03 kick.wav\n#WAV03 hat.wav\n#00112:03\n"),
         files=("kick.wav", "snare.wav", "pic.bmp", "hat.wav"))
    case("undefined_tempo", chart(extra="#00108:01\n"))
    case("blank_bga", chart(extra="#00107:02\n"))
    case("lnobj_unpaired", chart(extra="#WAV03 kick.wav\n#LNOBJ 03\n#00212:03\n"))
    # Notes.
    case("notes_at_one_time", chart(extra="#00111:0100\n"))
    case("note_inside_long_note", chart(extra="#00252:01000001\n#00212:00020000\n"))
    case("long_note_never_closed", chart(extra="#00252:01000100\n#00352:01\n"))
    case("long_note_ends_at_note", chart(extra="#00252:01\n#00312:01\n"))
    case("mine_with_note", chart(extra="#001D1:05000000\n"))
    case("other_side_notes", chart(extra="#00121:00000100\n"))
    # Header and lines the reader ignores.
    case("missing_header", chart().replace("#TITLE Check Fixture\n", "")
         .replace("#ARTIST Corvink\n", "").replace("#PLAYLEVEL 1\n", "")
         .replace("#RANK 2\n", "").replace("#TOTAL 200\n", ""))
    case("header_out_of_range", chart().replace("#RANK 2", "#RANK 7").replace("#PLAYER 1", "#PLAYER 9"))
    case("unknown_command", chart(extra="#TITEL Check Fixture\n#SUBTITLE sub\n"))
    case("malformed_data_line", chart(extra="#0011A:01\n#00212:010\n#-0113:01\n"))
    # Timing.
    case("negative_tempo", chart(extra="#BPM01 -120\n#00208:01\n#00212:0001\n"))
    case("sound_before_measure_1", chart(extra="#00001:01\n"))


if __name__ == "__main__":
    sys.exit(main())
