#pragma once
// A whole application for load and seek tests: the shell fixture's virtual
// platform (clock, window, message box, exit that throws), the modules wired
// as the player wires them, and an offline mixer at 44100 Hz whose output a
// test renders by hand. Charts and sounds are written into the fixture's
// folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_fixtures.h"
#include "audio/sound_device.h"
#include "base/numeric.h"
#include "chart/chart_loader.h"
#include "play/play_engine.h"
#include "play/play_seek.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "shell/shell_fixture.h"
#include "shell/startup.h"
#include "shell/wiring.h"

namespace cvk::test {

inline constexpr uint32_t kOutputRate_hz = 44100;

// A layer that records the attach calls it receives and can claim to play.
class AttachRecorder : public clsDrawSurface {
  public:
    struct Attach {
        Fixed msTime;
        bool isSkip;
    };
    void attach(Fixed msTime, bool isSkip) override { attaches.push_back({msTime, isSkip}); }
    bool isInitialized() const override { return true; }
    bool isPlaying() const override { return playing; }
    bool initText(const std::string& text) override {
        texts.push_back(text);
        return true;
    }
    std::vector<Attach> attaches;
    std::vector<std::string> texts;
    bool playing = false;
};

class LoadFixture : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        App& a = *app;
        a.shell.baseCaption = BaseCaptionText();
        ShellState& sh = a.shell;
        PlayState& play = a.play;
        for (clsTimer* t : {&sh.phaseTimer, &play.playTimer, &play.frameTimer, &play.pauseTimer})
            t->setClock(&clock);
        WireModules(a);
        OpenOfflineSound(SoundStatesOf(a), kOutputRate_hz, a.hidden.lanePan);
        a.settings.volume = 100.0f;      // no attenuation: the mix is the samples themselves
        a.settings.autoPlay = 3;         // background and key sounds heard
        a.settings.exactTiming = false;  // frame-quantised starts: what these tests pin
    }
    void TearDown() override {
        ReleaseSounds(app->audio, app->chart.sounds);
        ShellFixture::TearDown();
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void writeChart(const std::string& name, const std::string& text) {
        WriteFile(dir / name, text);
    }
    // A mono 16-bit WAV of the ramp samples, `seconds` long.
    void writeRamp(const std::string& name, double seconds, int rate_hz = 44100) {
        const int frames = static_cast<int>(seconds * rate_hz);
        ASSERT_TRUE(cvk::testing::WriteSound(path(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate_hz,
                                             1, cvk::testing::Ramp(frames, 1)));
    }
    // The three ramps of the seek charts: a 10 s background sound, a 6 s
    // long-note sound and a 0.1 s key click.
    void writeSeekSounds() {
        writeRamp("bgm.wav", 10.0);
        writeRamp("long.wav", 6.0);
        writeRamp("click.wav", 0.1);
    }
    Fixed measureStart(int m) const {
        return app->chart.measures[static_cast<size_t>(m)].startTime;
    }
    // The sample frame a sound restarted `offset` ms in begins with (mono 16-bit at 44100 Hz).
    static int64_t FrameAt(Fixed offset) {
        return static_cast<int64_t>(RoundHalfEven(offset.toDouble() * 88200.0 * 0.001)) / 2;
    }
    // Requests and runs the player's load of `name`, as CountMain does in state 1.
    void load(const std::string& name) {
        app->settings.chartPath = path(name);
        app->play.playState = kStateLoadRequested;
        LoadBMS(ChartLoadStatesOf(*app));
    }
    // One play phase after `ms` of real time.
    void frame(uint32_t ms) {
        clock.advance(ms);
        CountMain(PlayStatesOf(*app));
    }
    // The next `frames` stereo frames of the mixer's output.
    std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        app->audio.mixer->render(out.data(), frames);
        return out;
    }
};

// Mono ramp sample number `frame` (see cvk::testing::Ramp).
inline int32_t RampSample(int64_t frame) {
    return static_cast<int32_t>((frame * 7) % 20000 - 10000);
}

}  // namespace cvk::test
