#include "audio/sound_buffer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <new>
#include <set>

#include "audio/sdl_sound_device.h"
#include "audio/sound_control.h"
#include "audio/sound_device.h"
#include "audio_fixtures.h"
#include "base/file_finder.h"
#include "shell/app.h"
#include "shell/module_states.h"

namespace cvk {
namespace {

using testing::Constant;
using testing::Ramp;
using testing::Sine;
using testing::TempFolder;
using testing::WriteSound;

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// An application object with the 1296 sound slots bound to an offline mixer
// at 48 kHz; the test moves the chart clock and renders by hand.
class OfflineSound : public ::testing::Test {
  protected:
    // These pin the starts made when a frame runs (ExactTiming off); the
    // stamped starts are tested in sound_schedule_test.cpp and the engine's.
    OfflineSound() {
        OpenOfflineSound(SoundStatesOf(app), 48000);
        app.settings.exactTiming = false;
    }
    ~OfflineSound() override { ReleaseSounds(app.audio, app.chart.sounds); }

    Mixer& mixer() { return *app.audio.mixer; }
    clsSoundBuffer& sound(int id) { return app.chart.sounds[static_cast<size_t>(id)]; }

    std::string makeSound(const std::string& name, int rate_hz, int channels,
                          const std::vector<int16_t>& samples) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(WriteSound(path, kPcm16, rate_hz, channels, samples));
        return path;
    }
    // Renders `frames` stereo frames and returns them.
    std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        mixer().render(out.data(), frames);
        return out;
    }
    void advanceClock(int64_t ms) { app.play.nowTime += Fixed::FromInt(ms); }

    App app;
    TempFolder dir;
};

TEST(SoundArithmetic, VolumeToAttenuationAndPanFromPercent) {
    struct Case {
        float per;
        int32_t volume, pan;
    } cases[] = {
        {0, -10000, 0},         {100, 0, 10000}, {50, -602, 602},     {80, -194, 1398},
        {-5, -10000, -45},      {150, 0, 10000}, {-50, -10000, -602}, {-100, -10000, -10000},
        {-150, -10000, -10000}, {1, -4000, 9},   {99.99f, -0, 8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeToAttenuation(c.per), c.volume) << c.per;
        EXPECT_EQ(PanFromPercent(c.per), c.pan) << c.per;
    }
    EXPECT_NEAR(Log10(1000.0), 3.0, 1e-12);
}

TEST_F(OfflineSound, LoadsFormatLengthAndReusesAnUnchangedOrigin) {
    const std::string path = makeSound("a.wav", 44100, 2, Sine(22050, 2, 440, 44100, 1000));
    clsFileFinder finder;
    finder.init(path);
    ASSERT_TRUE(sound(1).initFromFile(finder));
    EXPECT_TRUE(sound(1).isInitialized());
    EXPECT_EQ(sound(1).loadedName(), path);
    const WaveFormat f = sound(1).Format();
    EXPECT_EQ(f, (WaveFormat{1, 2, 44100, 176400, 4, 16, 0, 0}));
    EXPECT_FLOAT_EQ(sound(1).Length(), 500.0f);

    // Reset keeps the content: the same origin comes back without the file.
    std::filesystem::remove(path);
    sound(1).Reset();
    EXPECT_FALSE(sound(1).isInitialized());
    EXPECT_EQ(sound(1).Format(), WaveFormat{});  // not initialized: zeroed
    EXPECT_TRUE(sound(1).initFromFile(finder));
    EXPECT_FLOAT_EQ(sound(1).Length(), 500.0f);
    // Forcing a reload decodes again, which now fails and empties the slot.
    EXPECT_FALSE(sound(1).initFromFile(finder, true));
    EXPECT_FALSE(sound(1).isInitialized());
    EXPECT_EQ(sound(1).loadedName(), "");
    EXPECT_EQ(sound(1).Length(), 0.0f);
}

TEST_F(OfflineSound, BrokenOrMissingFilesLeaveTheSlotEmptyAndInert) {
    testing::WriteBytes(dir.file("bad.wav"), "RIFF\x10\0\0\0WAVEfmt ");
    for (const std::string& path : {dir.file("bad.wav"), dir.file("missing.wav")}) {
        EXPECT_FALSE(sound(2).init(path));
        EXPECT_FALSE(sound(2).isInitialized());
        EXPECT_EQ(sound(2).Format(), WaveFormat{});
        sound(2).setPosition(Fixed::FromInt(10));
        sound(2).play(11, 8192);
        sound(2).pause(true);
        sound(2).setFrequency(150);
        sound(2).stopForce();
        EXPECT_FALSE(sound(2).isPlaying());
        EXPECT_FALSE(sound(2).isPaused());
        EXPECT_EQ(sound(2).resumeOffset(), 0);
    }
    // The device plays 100 ... 100000 Hz: a 192 kHz file is refused like a broken one.
    EXPECT_FALSE(sound(2).init(makeSound("hi.wav", 192000, 1, Constant(1920, 1, 1))));
    EXPECT_FALSE(sound(2).isInitialized());
    EXPECT_TRUE(sound(2).init(makeSound("lo.wav", 8000, 1, Constant(80, 1, 1))));
    // A slot never bound to a device cannot load at all.
    clsSoundBuffer unbound;
    EXPECT_FALSE(unbound.init(makeSound("ok.wav", 8000, 1, Constant(100, 1, 1))));
    EXPECT_FALSE(unbound.isInitialized());
}

TEST_F(OfflineSound, PlaysBitExactAtTheOutputRateAndStopsAtTheEnd) {
    const std::vector<int16_t> src = Ramp(3000, 2);
    ASSERT_TRUE(sound(3).init(makeSound("r.wav", 48000, 2, src)));
    app.settings.volume = 100;
    sound(3).play(2, 8192);  // background channel, full volume, centre
    EXPECT_TRUE(sound(3).isPlaying());
    const std::vector<int16_t> out = render(4000);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 6000, out.end(), [](int16_t s) { return s == 0; }));
    EXPECT_FALSE(sound(3).isPlaying());
}

TEST_F(OfflineSound, SetPositionStartsThatFarIntoTheData) {
    const std::vector<int16_t> src = Ramp(48000, 1);  // 1 s mono
    ASSERT_TRUE(sound(4).init(makeSound("r.wav", 48000, 1, src)));
    app.settings.volume = 100;
    app.play.nowTime = Fixed::FromInt(2000);
    sound(4).setPosition(Fixed::FromInt(500));
    EXPECT_EQ(sound(4).resumeOffset(), 48000);  // bytes
    EXPECT_EQ(sound(4).startTime(), Fixed::FromInt(1500));
    sound(4).play(11, 8192);
    EXPECT_EQ(sound(4).startTime(), Fixed::FromInt(1500));  // kept: it began 500 ms ago
    EXPECT_EQ(sound(4).resumeOffset(), 0);
    const std::vector<int16_t> out = render(100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(out[2 * i], src[24000 + i]) << i;  // mono plays on both sides
        ASSERT_EQ(out[2 * i + 1], src[24000 + i]) << i;
    }
    // Playing again while it sounds restarts from the beginning.
    sound(4).play(11, 8192);
    EXPECT_EQ(sound(4).startTime(), Fixed::FromInt(2000));
    EXPECT_EQ(render(1)[0], src[0]);
}

TEST_F(OfflineSound, PauseAndResumeContinueFromTheByteReached) {
    const std::vector<int16_t> src = Ramp(48000, 1);
    ASSERT_TRUE(sound(5).init(makeSound("r.wav", 48000, 1, src)));
    app.settings.volume = 100;
    sound(5).play(11, 8192);
    render(12000);  // 250 ms
    advanceClock(250);
    SoundPause(app.chart.sounds, app.fatal);
    EXPECT_TRUE(sound(5).isPaused());
    EXPECT_FALSE(sound(5).isPlaying());
    EXPECT_EQ(sound(5).resumeOffset(), 24000);  // 250 ms of 96000 bytes per second
    const std::vector<int16_t> silent = render(500);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));
    SoundResume(app.chart.sounds);
    EXPECT_FALSE(sound(5).isPaused());
    EXPECT_TRUE(sound(5).isPlaying());
    EXPECT_EQ(sound(5).startTime(), Fixed{});  // unchanged: the clock stood still
    const std::vector<int16_t> out = render(10);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(out[2 * i], src[12000 + i]) << i;
    // Resuming with nothing paused does nothing.
    sound(5).stopForce();
    SoundResume(app.chart.sounds);
    EXPECT_FALSE(sound(5).isPlaying());
}

TEST_F(OfflineSound, PauseAfterTheLengthHasPassedStopsForGood) {
    ASSERT_TRUE(sound(6).init(makeSound("s.wav", 48000, 1, Constant(4800, 1, 100))));  // 100 ms
    sound(6).play(11, 8192);
    advanceClock(100);  // the clock has passed the end, the device may not have yet
    sound(6).pause();
    EXPECT_FALSE(sound(6).isPaused());
    EXPECT_FALSE(sound(6).isPlaying());
    EXPECT_EQ(sound(6).resumeOffset(), 0);

    // Forced pause of a sound that has ended and no longer plays.
    sound(6).play(11, 8192);
    render(6000);
    EXPECT_FALSE(sound(6).isPlaying());
    advanceClock(200);
    sound(6).pause(false);  // not playing, not forced: nothing
    EXPECT_FALSE(sound(6).isPaused());
    sound(6).pause(true);
    EXPECT_FALSE(sound(6).isPaused());
    EXPECT_EQ(sound(6).resumeOffset(), 0);
    SoundResume(app.chart.sounds);
    EXPECT_FALSE(sound(6).isPlaying());

    // A forced pause before the end keeps the position (seeking while paused).
    app.play.nowTime = Fixed::FromInt(1000);
    sound(6).setPosition(Fixed::FromInt(40));
    sound(6).pause(true);
    EXPECT_TRUE(sound(6).isPaused());
    EXPECT_EQ(sound(6).resumeOffset(), 3840);
}

TEST_F(OfflineSound, SetFrequencyRoundsAndClamps) {
    ASSERT_TRUE(sound(7).init(makeSound("f.wav", 44100, 1, Constant(441, 1, 1))));
    const int v = sound(7).voice();
    EXPECT_EQ(mixer().frequency(v), 44100u);
    struct Case {
        float per;
        uint32_t hz;
    } cases[] = {{100, 44100}, {300, 100000}, {0, 100},   {50, 22050},
                 {225, 99225}, {-20, 100},    {0.1f, 100}};
    for (const Case& c : cases) {
        sound(7).setFrequency(c.per);
        EXPECT_EQ(mixer().frequency(v), c.hz) << c.per;
    }
}

// Zero crossings from negative to positive in [from, to) of the left channel.
int RisingCrossings(const std::vector<int16_t>& out, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) ++n;
    return n;
}

TEST_F(OfflineSound, DoubleFrequencyDoublesPitchAndHalvesLength) {
    ASSERT_TRUE(sound(8).init(makeSound("t.wav", 48000, 1, Sine(48000, 1, 1000, 48000, 10000))));
    app.settings.volume = 100;
    sound(8).setFrequency(200);
    sound(8).play(11, 8192);
    std::vector<int16_t> out = render(23990);
    EXPECT_TRUE(sound(8).isPlaying());
    const std::vector<int16_t> tail = render(1000);
    out.insert(out.end(), tail.begin(), tail.end());
    EXPECT_FALSE(sound(8).isPlaying());  // 1 s of data lasted 0.5 s
    // 2000 Hz over the middle 0.4 s: 800 cycles.
    EXPECT_NEAR(RisingCrossings(out, 2400, 21600), 800, 1);
    // Level kept by the interpolator.
    double peak = 0;
    for (size_t i = 1000; i < 20000; ++i)
        peak = std::max(peak, std::abs(static_cast<double>(out[2 * i])));
    EXPECT_NEAR(peak, 10000, 150);
    EXPECT_TRUE(std::all_of(out.begin() + 2 * 24100, out.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(OfflineSound, ResamplingDoesNotFoldHighTonesBack) {
    // 18 kHz played at 200 % would be 36 kHz, above the 24 kHz the output
    // holds; a plain interpolator folds it back to 12 kHz at a high level.
    ASSERT_TRUE(sound(9).init(makeSound("h.wav", 48000, 1, Sine(48000, 1, 18000, 48000, 10000))));
    app.settings.volume = 100;
    sound(9).setFrequency(200);
    sound(9).play(11, 8192);
    const std::vector<int16_t> out = render(20000);
    double sum = 0;
    for (size_t i = 1000; i < 20000; ++i) sum += static_cast<double>(out[2 * i]) * out[2 * i];
    const double rms = std::sqrt(sum / 19000);
    EXPECT_LT(rms, 10000 / std::sqrt(2.0) * 0.01);  // at least 40 dB down

    // A tone inside both bands at 44.1 kHz into 48 kHz keeps its level and pitch.
    ASSERT_TRUE(sound(10).init(makeSound("m.wav", 44100, 1, Sine(44100, 1, 3000, 44100, 10000))));
    sound(10).play(11, 8192);
    sound(9).stopForce();
    const std::vector<int16_t> mid = render(48000);
    EXPECT_NEAR(RisingCrossings(mid, 0, 48000), 3000, 1);
    double peak = 0;
    for (size_t i = 100; i < 47000; ++i)
        peak = std::max(peak, std::abs(static_cast<double>(mid[2 * i])));
    EXPECT_NEAR(peak, 10000, 150);
}

TEST_F(OfflineSound, VolumeRuleFollowsAutoPlayBitsAndTheVolumeOption) {
    ASSERT_TRUE(sound(11).init(makeSound("v.wav", 48000, 1, Constant(48000, 1, 1000))));
    const int v = sound(11).voice();
    struct Case {
        int32_t autoPlay;
        int32_t ch, attr;
        int32_t want;
    } cases[] = {
        {3, 2, 8192, -602},  {2, 2, 8192, -10000}, {1, 11, 8192, -10000},
        {2, 11, 8192, -602}, {2, 11, 16384, -602}, {3, 11, -32768, -10000},
        {4, 11, -32768, 0},  {7, 2, -32768, -602}, {4, 11, 8192, -10000},
    };
    app.settings.volume = 50;
    for (const Case& c : cases) {
        app.settings.autoPlay = c.autoPlay;
        sound(11).play(c.ch, c.attr);
        EXPECT_EQ(mixer().volume(v), c.want) << c.autoPlay << " " << c.ch << " " << c.attr;
    }
    // A muted background sound still plays, and ChangeVolume makes it heard at once.
    app.settings.autoPlay = 2;
    sound(11).play(2, 8192);
    EXPECT_TRUE(sound(11).isPlaying());
    EXPECT_EQ(render(10)[0], 0);
    app.settings.autoPlay = 3;
    ChangeVolume(app.chart.sounds, app.fatal);
    EXPECT_EQ(mixer().volume(v), -602);
    const std::vector<int16_t> out = render(10);
    EXPECT_EQ(out[0], static_cast<int16_t>(std::lrint(1000 * std::pow(10.0, -602 / 2000.0))));
    // Resume (channel 0) keeps the volume and pan chosen earlier.
    app.settings.autoPlay = 0;
    sound(11).play(0, 8192);
    EXPECT_EQ(mixer().volume(v), -602);
}

TEST_F(OfflineSound, LanePanAttenuatesTheOtherSideOnly) {
    std::array<float, kLaneCount> lanePan{};
    lanePan[11] = -50;
    lanePan[12] = 100;
    clsSoundBuffer& s = sound(12);
    s.bindDevice(app.audio, app.settings, app.play.nowTime, lanePan);
    ASSERT_TRUE(s.init(makeSound("p.wav", 48000, 1, Constant(48000, 1, 10000))));
    app.settings.volume = 100;
    s.play(11, 8192);
    EXPECT_EQ(mixer().pan(s.voice()), -602);
    std::vector<int16_t> out = render(4);
    EXPECT_EQ(out[0], 10000);  // left untouched
    EXPECT_EQ(out[1],
              static_cast<int16_t>(std::lrint(10000 * std::pow(10.0, -0.301))));  // right -6.02 dB
    s.play(12, 8192);
    EXPECT_EQ(mixer().pan(s.voice()), 10000);
    out = render(4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 10000);
    s.play(2, 8192);  // not a lane: centre
    EXPECT_EQ(mixer().pan(s.voice()), 0);
    std::array<float, 12> shortTable{};
    shortTable.fill(-100);
    s.bindDevice(app.audio, app.settings, app.play.nowTime, shortTable);  // keeps its voice
    ASSERT_TRUE(s.init(dir.file("p.wav")));
    s.play(11, 8192);
    EXPECT_EQ(mixer().pan(s.voice()), -10000);
    s.play(20, 8192);  // a lane beyond the table: centre
    EXPECT_EQ(mixer().pan(s.voice()), 0);
}

TEST_F(OfflineSound, AllSlotsAtOnceMixWithoutWrapping) {
    const std::string quiet = makeSound("q.wav", 48000, 1, Constant(4800, 1, 20));
    const std::string loud = makeSound("l.wav", 44100, 2, Sine(4410, 2, 500, 44100, 30000));
    app.settings.volume = 100;
    for (int id = 0; id < kIdCount; ++id) ASSERT_TRUE(sound(id).init(quiet)) << id;
    for (int id = 0; id < kIdCount; ++id) sound(id).play(11, 8192);
    std::vector<int16_t> out = render(1000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 20 * kIdCount; }));

    for (int id = 0; id < kIdCount; ++id) ASSERT_TRUE(sound(id).init(loud)) << id;
    for (int id = 0; id < kIdCount; ++id) sound(id).play(11, 8192);
    mixer().collectRetired();
    out = render(4410);
    // Every voice in phase: the sum saturates at the sine's crests and never wraps.
    for (size_t i = 20; i + 20 < 4000; ++i) {
        const double want = 30000.0 * std::sin(2.0 * M_PI * 500 * (i / 48000.0)) * kIdCount;
        if (want > 40000) {
            ASSERT_EQ(out[2 * i], 32767) << i;
        } else if (want < -40000) {
            ASSERT_EQ(out[2 * i], -32768) << i;
        }
    }
    for (int id = 0; id < kIdCount; ++id) EXPECT_TRUE(sound(id).isPlaying());
    render(1000);
    for (int id = 0; id < kIdCount; ++id) EXPECT_FALSE(sound(id).isPlaying());
}

TEST_F(OfflineSound, ClearWhilePlayingSilencesAndFrees) {
    ASSERT_TRUE(sound(13).init(makeSound("c.wav", 48000, 1, Constant(48000, 1, 500))));
    sound(13).play(11, 8192);
    render(100);
    sound(13).clear();
    EXPECT_FALSE(sound(13).isPlaying());
    EXPECT_EQ(sound(13).loadedName(), "");
    const std::vector<int16_t> out = render(100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    mixer().collectRetired();
}

TEST_F(OfflineSound, ChannelCommandsCoverEverySlot) {
    const std::string path = makeSound("k.wav", 44100, 1, Constant(44100, 1, 100));
    for (int id : {0, 600, 1295}) ASSERT_TRUE(sound(id).init(path));
    app.settings.playSpeed = 300;
    app.settings.freqPercentMax = 225;
    ChangeFrequency(SoundStatesOf(app));
    EXPECT_EQ(app.settings.playSpeed, 225);
    for (int id : {0, 600, 1295}) EXPECT_EQ(mixer().frequency(sound(id).voice()), 99225u);

    for (int id : {0, 600, 1295}) sound(id).play(11, 8192);
    advanceClock(100);
    SoundPause(app.chart.sounds, app.fatal);
    for (int id : {0, 600, 1295}) EXPECT_TRUE(sound(id).isPaused());
    SoundStop(app.chart.sounds, app.fatal);
    for (int id : {0, 600, 1295}) {
        EXPECT_FALSE(sound(id).isPaused());
        EXPECT_FALSE(sound(id).isPlaying());
    }
    SoundResume(app.chart.sounds);  // nothing was paused any more
    for (int id : {0, 600, 1295}) EXPECT_FALSE(sound(id).isPlaying());
}

TEST_F(OfflineSound, TrappedFailuresGoToTheErrorRoutineUnderTheirOwnName) {
    ASSERT_TRUE(sound(14).init(makeSound("e.wav", 48000, 1, Constant(480, 1, 1))));
    std::vector<std::string> seen;
    app.fatal = [&](int32_t number, const std::string&, const char* procedure) {
        seen.push_back(std::string(procedure) + ":" + std::to_string(number));
    };
    sound(14).play(11, 8192);
    app.play.nowTime = Fixed::FromRaw((int64_t{1} << 62) + 1);
    sound(14).setPosition(Fixed::FromInt(0));
    // nowTime - startTime leaves the fixed-point range inside pause: Overflow.
    app.play.nowTime = Fixed::FromRaw(-(int64_t{1} << 62));
    SoundPause(app.chart.sounds, app.fatal);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "SoundPause:6");
}

// A slice takes a voice of its own for its frames of the whole sound and
// gives the voice back for the next slice.
TEST_F(OfflineSound, SlicesTakeTheirOwnVoicesAndGiveThemBack) {
    ASSERT_TRUE(sound(1).init(makeSound("r.wav", 48000, 1, Ramp(4800, 1))));
    app.chart.sounds.resize(kSoundSlotCount + 1);  // as a bmson load makes room for its slices
    clsSoundBuffer& slice = sound(kSoundSlotCount);
    EXPECT_EQ(slice.voice(), -1);
    ASSERT_TRUE(slice.installSlice(sound(1), 1000, 500));
    EXPECT_GE(slice.voice(), kSoundSlotCount);
    EXPECT_NEAR(slice.Length(), 500 / 48.0, 1e-3);
    EXPECT_FALSE(slice.installSlice(sound(1), 4500, 301));  // past the end: empty
    EXPECT_FALSE(slice.isInitialized());
    ASSERT_TRUE(slice.installSlice(sound(1), 1000, 500));
    const int voice = slice.voice();
    slice.releaseVoice();
    EXPECT_EQ(slice.voice(), -1);
    EXPECT_EQ(mixer().acquireVoice(), voice);  // handed out again
}

TEST(SoundDevice, SlotsAreBoundToTheMixerNotToItsAddress) {
    App app;
    const auto bindAll = [&] {
        for (clsSoundBuffer& s : app.chart.sounds)
            s.bindDevice(app.audio, app.settings, app.play.nowTime);
    };
    // The device's mixer keeps voices beyond the slots for bmson slices.
    const auto expectEverySlotHasItsOwnVoice = [&](int next = -1) {
        std::set<int> voices;
        for (size_t id = 0; id < kSoundSlotCount; ++id) voices.insert(app.chart.sounds[id].voice());
        // The bmson slices' sound ids take voices only when a load makes them.
        for (size_t id = kSoundSlotCount; id < app.chart.sounds.size(); ++id)
            EXPECT_EQ(app.chart.sounds[id].voice(), -1);
        EXPECT_EQ(voices.size(), static_cast<size_t>(kSoundSlotCount));
        EXPECT_EQ(voices.count(-1), 0u);
        EXPECT_EQ(app.audio.mixer->acquireVoice(), next);  // -1: all handed out
    };
    // A new mixer built where the last one was, as an allocator may place it.
    void* storage = ::operator new(sizeof(Mixer));
    app.audio.mixer.reset(new (storage) Mixer(48000, kSoundSlotCount));
    bindAll();
    expectEverySlotHasItsOwnVoice();
    app.audio.mixer.release()->~Mixer();
    app.audio.mixer.reset(new (storage) Mixer(48000, kSoundSlotCount));
    bindAll();
    expectEverySlotHasItsOwnVoice();
    // Bound again to the same mixer, each slot keeps its voice.
    const int before = app.chart.sounds[7].voice();
    bindAll();
    EXPECT_EQ(app.chart.sounds[7].voice(), before);
    // The same through the device's own release and reopen.
    ReleaseSounds(app.audio, app.chart.sounds);
    OpenOfflineSound(SoundStatesOf(app), 48000);
    expectEverySlotHasItsOwnVoice(kSoundSlotCount);
    ReleaseSounds(app.audio, app.chart.sounds);
}

TEST(SoundDevice, OpensTheDefaultOutputAndPlaysThroughIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // CTest sets it; a bare run has no sound card either
    App app;
    ASSERT_TRUE(InitSoundDevice(SoundStatesOf(app))) << "SDL audio: " << SDL_GetError();
    ASSERT_NE(app.audio.mixer, nullptr);
    EXPECT_GT(app.audio.mixer->output_rate_hz(), 0u);
    TempFolder dir;
    ASSERT_TRUE(WriteSound(dir.file("d.wav"), kPcm16, 22050, 1,
                           Sine(2205, 1, 440, 22050, 5000)));  // 100 ms
    clsSoundBuffer& s = app.chart.sounds[1];
    ASSERT_TRUE(s.init(dir.file("d.wav")));
    s.play(11, 8192);
    EXPECT_TRUE(s.isPlaying());
    // The output thread plays it out on its own.
    for (int i = 0; i < 300 && s.isPlaying(); ++i) SDL_Delay(10);
    EXPECT_FALSE(s.isPlaying());
    ReleaseSounds(app.audio, app.chart.sounds);
    EXPECT_EQ(app.audio.mixer, nullptr);
    EXPECT_FALSE(s.isInitialized());
    EXPECT_FALSE(s.init(dir.file("d.wav")));  // no device any more
}

}  // namespace
}  // namespace cvk
