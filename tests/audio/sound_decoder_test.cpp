/*
 * Writes short sounds into a temporary folder in many formats, opens them with clsSoundDecoder,
 * and checks the 16-bit samples and the wave format record that come out. Tests that need a whole
 * file go through Decode, which opens, asks the size, reads, fetches the format and closes, in
 * that order. Those about padding, reopening and damage drive the decoder directly. Throughout, a
 * size of 0 stands for a decoder with nothing open, so refused, closed and taken sounds are
 * checked the same way.
 */
#include "audio/sound_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio_fixtures.h"

namespace cvk {
namespace {

using testing::Constant;
using testing::ReadBytes;
using testing::Sine;
using testing::TempFolder;
using testing::WriteBytes;
using testing::WriteSound;

// Samples are interleaved, so pcm.size() is frames times channels. The other fields are unpacked
// from the raw format record.
struct Decoded {
    std::vector<int16_t> pcm;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0, extra = 0;
    uint32_t rate = 0, avg = 0;
};

// Builds a little-endian number from its last byte down, so the host's byte order plays no part:
// 44 AC 00 00 gives 0xAC44 = 44100. n may be at most 4, since a fifth byte would push the highest
// one out of the 32-bit result.
uint32_t LE(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Decodes the whole file the way the sound buffer does; false when soundOpen refuses.
bool Decode(const std::string& path, Decoded& out) {
    clsSoundDecoder d;
    if (!d.soundOpen(path)) {
        EXPECT_EQ(d.soundGetSize(), 0u);  // nothing stays open
        return false;
    }
    // The size is in bytes, two per sample, and has to be fetched before soundClose, after which
    // it is 0.
    const uint32_t size = d.soundGetSize();
    out.pcm.assign(size / 2, 0);
    EXPECT_EQ(d.soundRead(out.pcm.data(), size), size);
    unsigned char r[kWaveFormatRecordBytes] = {};
    d.soundGetFormat(r);
    d.soundClose();
    EXPECT_EQ(d.soundGetSize(), 0u);
    // Field offsets in the record: tag 0, channels 2, rate 4, average bytes per second 8, block
    // align 12, bits 14, extra size 16. The last read ends at byte 18, so the record buffer must
    // be at least that long.
    out.tag = static_cast<uint16_t>(LE(r, 2));
    out.channels = static_cast<uint16_t>(LE(r + 2, 2));
    out.rate = LE(r + 4, 4);
    out.avg = LE(r + 8, 4);
    out.blockAlign = static_cast<uint16_t>(LE(r + 12, 2));
    out.bits = static_cast<uint16_t>(LE(r + 14, 2));
    out.extra = static_cast<uint16_t>(LE(r + 16, 2));
    return true;
}

// Root-mean-square difference between the decoded and the written samples
// over the first `frames` frames, relative to full scale.
double RelativeError(const std::vector<int16_t>& got, const std::vector<int16_t>& want,
                     size_t count) {
    // count is in single samples across all channels. It must not exceed either vector and must
    // not be 0, which would give 0/0. A steady error of 328 comes out as about 0.01.
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = static_cast<double>(got[i]) - want[i];
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(count)) / 32768.0;
}

TEST(SoundDecoder, DecodesEveryFormatTo16BitWithItsOwnRateAndChannels) {
    // A maxError of 0.0 demands equal samples, and a negative one replaces the comparison with a
    // level check. The 8-bit row needs slack because its steps are 256 wide: 256 / 32768 = 0.0078,
    // just under the 0.01 allowed.
    struct Case {
        const char* name;
        int format;
        int rate, channels;
        double maxError;   // relative RMS error allowed
        bool exactLength;  // lossless formats keep the frame count exactly
    } cases[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1, 0.01, true},
        {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.0, true},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 0.0, true},
        {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, 2, 0.0, true},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32000, 1, 0.0, true},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, 2, 0.0, true},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1, 0.02, false},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100, 2, 0.02, false},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, -1, false},
        {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 0.0, true},
        {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, -1, false},
        // The content decides the format, not the name.
        {"vorbis_inside.wav", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, -1, false},
        {"flac_inside.ogg", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.0, true},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Integer division drops a fraction: 22050 / 4 gives 5512 frames.
        const int frames = c.rate / 4;  // 250 ms
        const std::vector<int16_t> src = Sine(frames, c.channels, 441.0, c.rate, 12000.0);
        ASSERT_TRUE(WriteSound(dir.file(c.name), c.format, c.rate, c.channels, src));
        Decoded d;
        ASSERT_TRUE(Decode(dir.file(c.name), d));
        EXPECT_EQ(d.tag, 1);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(d.bits, 16);
        // Block align and byte rate must describe the 16-bit output, whatever the file's own
        // sample width: stereo at 44100 gives 4 and 176400.
        EXPECT_EQ(d.blockAlign, 2 * c.channels);
        EXPECT_EQ(d.avg, static_cast<uint32_t>(c.rate * 2 * c.channels));
        EXPECT_EQ(d.extra, 0);
        // Stops here on a partial frame, since the division below would silently drop the leftover
        // samples.
        ASSERT_EQ(d.pcm.size() % c.channels, 0u);
        const size_t gotFrames = d.pcm.size() / c.channels;
        if (c.exactLength) {
            EXPECT_EQ(gotFrames, static_cast<size_t>(frames));
        } else {  // block padding or encoder delay may add a little
            // For 11025 written frames this accepts 9922 to 15121.
            EXPECT_GE(gotFrames, static_cast<size_t>(frames) * 9 / 10);
            EXPECT_LE(gotFrames, static_cast<size_t>(frames) + 4096);
        }
        if (c.maxError >= 0) {
            // The shorter length keeps the comparison inside both vectors when a codec pads its
            // last block. Samples are compared at equal positions, so a format that shifts the
            // sound in time cannot use this branch.
            EXPECT_LE(RelativeError(d.pcm, src, std::min(d.pcm.size(), src.size())), c.maxError);
        } else {
            // Lossy codecs with a delay: the decoded tone keeps its level.
            double sum = 0;
            for (int16_t s : d.pcm) sum += static_cast<double>(s) * s;
            // A sine with a peak of 12000 has an RMS of 12000 / sqrt(2), about 8485, so the limits
            // are roughly 5940 and 10182. RMS does not depend on where the tone starts, which
            // makes it usable despite the delay.
            const double rms = std::sqrt(sum / d.pcm.size());
            EXPECT_GT(rms, 12000.0 / std::sqrt(2.0) * 0.7);
            EXPECT_LT(rms, 12000.0 / std::sqrt(2.0) * 1.2);
        }
    }
}

TEST(SoundDecoder, MpegLayer3InsideARiffWaveDecodes) {
    // Old chart packs often hold MP3 data in a RIFF WAVE (format tag 0x55);
    // libsndfile writes no such file, so the ffmpeg command makes one.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg command";
    TempFolder dir;
    const std::string out = dir.file("riff_mp3.wav");
    // The single quotes keep a path with spaces as one shell argument.
    const std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=0.3:r=44100 -c:a libmp3lame -f wav '" +
        out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Confirms that the file really holds the tag under test. With fmt as the first chunk, the tag
    // follows 12 bytes of RIFF header and 8 of chunk header. The explicit length 2 is needed
    // because the literal contains a zero byte.
    ASSERT_EQ(ReadBytes(out).substr(20, 2), std::string("\x55\x00", 2));
    Decoded d;
    ASSERT_TRUE(Decode(out, d));
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 44100u);
    // 0.3 s at 44100 is 13230 frames, and in mono that is also the sample count.
    EXPECT_GE(d.pcm.size(), 13230u);
    EXPECT_LE(d.pcm.size(), 13230u + 4096);
}

TEST(SoundDecoder, FloatDataClipsInsteadOfWrapping) {
    TempFolder dir;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Written through libsndfile directly because WriteSound is given 16-bit samples, which cannot
    // hold values beyond full scale.
    SNDFILE* f = sf_open(dir.file("loud.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const float loud[4] = {1.5f, -1.5f, 0.5f, 0.0f};
    sf_write_float(f, loud, 4);
    // Closing completes the header on disk, so it has to happen before Decode opens the file.
    sf_close(f);
    Decoded d;
    ASSERT_TRUE(Decode(dir.file("loud.wav"), d));
    ASSERT_EQ(d.pcm.size(), 4u);
    // 1.5 scales to 49152, which would wrap to -16384 in 16 bits.
    EXPECT_EQ(d.pcm[0], 32767);
    // Either -32767 or -32768 is accepted as the negative limit.
    EXPECT_LE(d.pcm[1], -32767);
    EXPECT_NEAR(d.pcm[2], 16384, 2);
    EXPECT_EQ(d.pcm[3], 0);
}

TEST(SoundDecoder, MoreThanTwoChannelsFoldToStereo) {
    TempFolder dir;
    std::vector<int16_t> src;
    for (int i = 0; i < 100; ++i) src.insert(src.end(), {100, 200, 300, 400});  // L R L R
    ASSERT_TRUE(WriteSound(dir.file("quad.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 4, src));
    Decoded d;
    ASSERT_TRUE(Decode(dir.file("quad.wav"), d));
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.blockAlign, 4);
    // 100 frames of four channels become 100 frames of two. The four input values differ, so
    // pairing the wrong channels shows: averaging the first two would give 150.
    ASSERT_EQ(d.pcm.size(), 200u);
    EXPECT_EQ(d.pcm[0], 200);  // (100 + 300) / 2
    EXPECT_EQ(d.pcm[1], 300);  // (200 + 400) / 2
}

TEST(SoundDecoder, BrokenFilesFailCleanly) {
    TempFolder dir;
    ASSERT_TRUE(WriteSound(dir.file("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                           Sine(4410, 1, 440, 44100, 8000)));
    ASSERT_TRUE(WriteSound(dir.file("good.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1,
                           Sine(4410, 1, 440, 44100, 8000)));
    const std::string wav = ReadBytes(dir.file("good.wav"));
    const std::string ogg = ReadBytes(dir.file("good.ogg"));
    std::string garbage(5000, '\0');
    // A fixed pattern, so each run sees the same bytes. It begins 0, 138, 25 and matches no RIFF,
    // Ogg or FLAC signature.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 251);
    std::string badHeader = wav;
    // Bytes 8 to 11 of a RIFF file name its form; the rest of the header stays valid.
    std::memcpy(&badHeader[8], "JUNK", 4);  // not WAVE any more
    // A well-formed file without a single sample must be refused too.
    ASSERT_TRUE(WriteSound(dir.file("nodata.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, {}));

    WriteBytes(dir.file("empty.wav"), "");
    WriteBytes(dir.file("garbage.wav"), garbage);
    // 20 bytes end right after the fmt chunk's own header, before any of its fields.
    WriteBytes(dir.file("header_cut.wav"), wav.substr(0, 20));
    WriteBytes(dir.file("bad_header.wav"), badHeader);
    // An Ogg page header alone takes 27 bytes, so this cut falls inside the first page.
    WriteBytes(dir.file("ogg_cut.ogg"), ogg.substr(0, 30));
    WriteBytes(dir.file("riff_only.wav"), "RIFF");
    std::filesystem::create_directory(dir.file("folder.wav"));
    for (const char* name :
         {"empty.wav", "garbage.wav", "header_cut.wav", "bad_header.wav", "ogg_cut.ogg",
          "riff_only.wav", "nodata.wav", "folder.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        Decoded d;
        EXPECT_FALSE(Decode(dir.file(name), d));
    }
}

TEST(SoundDecoder, DataCutShortDecodesWhatIsThere) {
    TempFolder dir;
    const std::vector<int16_t> src = Sine(4410, 1, 440, 44100, 8000);
    ASSERT_TRUE(WriteSound(dir.file("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, src));
    const std::string wav = ReadBytes(dir.file("good.wav"));
    // The header still announces 4410 frames, so the decoder has to go by the data it finds. The
    // cut assumes that samples start at byte 44.
    WriteBytes(dir.file("cut.wav"), wav.substr(0, 44 + 2000 * 2));  // header plus 2000 frames
    Decoded d;
    ASSERT_TRUE(Decode(dir.file("cut.wav"), d));
    ASSERT_EQ(d.pcm.size(), 2000u);
    EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.end(), src.begin()));
}

// A header that gives no frame count (a FLAC stream with its total zeroed)
// or too small a one: the decoder starts from one chunk of room and grows,
// and every sample still arrives, in order, inside the padding.
TEST(SoundDecoder, FileLongerThanItsHeaderSaysDecodesWhole) {
    TempFolder dir;
    const std::vector<int16_t> src = Sine(70000, 2, 440, 44100, 8000);  // over four chunks
    ASSERT_TRUE(
        WriteSound(dir.file("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, src));
    std::string flac = ReadBytes(dir.file("whole.flac"));
    ASSERT_GT(flac.size(), 26u);
    ASSERT_EQ(flac.substr(0, 4), "fLaC");
    // STREAMINFO's 36-bit total sample count: the low four bits of byte 21, bytes 22 ... 25.
    flac[21] = static_cast<char>(flac[21] & 0xF0);
    // The high half of byte 21 belongs to the bits-per-sample field, which is why it was masked
    // rather than cleared. A total of 0 means "unknown" in FLAC.
    for (int i = 22; i < 26; ++i) flac[i] = 0;
    WriteBytes(dir.file("nocount.flac"), flac);
    for (const char* name : {"whole.flac", "nocount.flac"}) {
        SCOPED_TRACE(name);
        Decoded d;
        ASSERT_TRUE(Decode(dir.file(name), d));
        ASSERT_EQ(d.pcm.size(), src.size());
        EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.end(), src.begin()));
        clsSoundDecoder padded;
        ASSERT_NE(padded.soundOpen(dir.file(name), 128), 0);
        const SampleVector all = padded.soundTakePadded();
        // The padding is 128 frames on each side, which in stereo is 256 samples at either end:
        // 140000 + 512 = 140512.
        ASSERT_EQ(all.size(), src.size() + 2 * 128 * 2);
        EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 256, [](int16_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(all.end() - 256, all.end(), [](int16_t v) { return v == 0; }));
        EXPECT_TRUE(std::equal(src.begin(), src.end(), all.begin() + 256));
        EXPECT_EQ(padded.soundGetSize(), 0u);  // taken: nothing stays open
    }
}

TEST(SoundDecoder, OneDecoderReopensAndReadsAtMostTheBufferSize) {
    TempFolder dir;
    ASSERT_TRUE(WriteSound(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                           Constant(100, 1, 5)));
    ASSERT_TRUE(WriteSound(dir.file("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2,
                           Constant(50, 2, 7)));
    clsSoundDecoder d;
    ASSERT_NE(d.soundOpen(dir.file("a.wav")), 0);
    // Both files hold 200 bytes (100 x 1 x 2 and 50 x 2 x 2), so the size cannot tell which one is
    // open. The value 7 read below does.
    EXPECT_EQ(d.soundGetSize(), 200u);
    ASSERT_NE(d.soundOpen(dir.file("b.wav")), 0);  // closes a.wav first
    EXPECT_EQ(d.soundGetSize(), 200u);
    int16_t small[10] = {};
    // Sizes are in bytes: 20 of the 200 available are read, filling all ten samples.
    EXPECT_EQ(d.soundRead(small, sizeof small), sizeof small);
    EXPECT_EQ(small[9], 7);
    // A failed open also drops the sound that was open before it.
    EXPECT_EQ(d.soundOpen(dir.file("missing.wav")), 0);
    EXPECT_EQ(d.soundGetSize(), 0u);
    EXPECT_EQ(d.soundRead(small, sizeof small), 0u);
}

TEST(SoundDecoder, Hash32IsFnv1a) {
    EXPECT_EQ(soundGetHash32(""), 0x811C9DC5u);
    EXPECT_EQ(soundGetHash32("a"), 0xE40C292Cu);
    EXPECT_EQ(soundGetHash32("foobar"), 0xBF9CF968u);
    // The order of the bytes must count; a plain sum would give both strings the same hash.
    EXPECT_NE(soundGetHash32("12"), soundGetHash32("21"));
    // The length is given because the literal would otherwise end at its zero byte.
    const std::string bytes("\x93\xfa\x96\x7b\x00\x01", 6);  // any bytes, zeros included
    EXPECT_EQ(soundGetHash32(bytes), soundGetHash32(std::string(bytes)));
}

}  // namespace
}  // namespace cvk

namespace cvk {
namespace {

TEST(SoundDecoder, DamagedBytesDecodeOrFailButNeverCrash) {
    TempFolder dir;
    const std::vector<int16_t> src = testing::Sine(2205, 2, 440, 22050, 9000);
    const struct {
        const char* name;
        int format;
    } kinds[] = {{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                 {"b.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
                 {"c.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
                 {"d.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                 {"e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {"f.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
    // Fixed seed for the xorshift generator below, so each run makes the same damage. It must not
    // be 0, a state the generator could never leave.
    uint32_t x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int opened = 0, refused = 0;
    for (const auto& k : kinds) {
        ASSERT_TRUE(WriteSound(dir.file(k.name), k.format, 22050, 2, src)) << k.name;
        const std::string good = ReadBytes(dir.file(k.name));
        for (int round = 0; round < 40; ++round) {
            std::string bad = good;
            // One to eight bytes are overwritten; a new value may happen to equal the old one.
            const int flips = 1 + static_cast<int>(next() % 8);
            for (int f = 0; f < flips; ++f) {
                // Half of the damage lands in the first 64 bytes, where the headers are.
                const size_t at =
                    (next() % 2) ? next() % std::min<size_t>(64, bad.size()) : next() % bad.size();
                bad[at] = static_cast<char>(next());
            }
            // Every fourth round also cuts the file at a random length, possibly to nothing.
            if (round % 4 == 3) bad.resize(next() % bad.size());
            WriteBytes(dir.file("damaged"), bad);
            clsSoundDecoder d;
            if (d.soundOpen(dir.file("damaged"))) {
                ++opened;
                unsigned char r[kWaveFormatRecordBytes] = {};
                d.soundGetFormat(r);
                const uint32_t blockAlign = LE(r + 12, 2);
                // Damage may change the channel count in the header, but the output must still be
                // mono or stereo, in whole frames and not empty.
                ASSERT_TRUE(blockAlign == 2 || blockAlign == 4) << k.name << " " << round;
                ASSERT_GT(d.soundGetSize(), 0u);
                ASSERT_EQ(d.soundGetSize() % blockAlign, 0u);
            } else {
                ++refused;
                ASSERT_EQ(d.soundGetSize(), 0u);
            }
        }
    }
    // Both outcomes occur: damage in the data still decodes, in a header it does not.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace cvk
