/*
 * Rebuilds the state play would have at the start of a measure. SeekBMS silences the sounds,
 * clears the displays and sets the clock, then walks the whole object list once, marking objects
 * done or pending and replaying tempo, toggles and pictures. The walk only records which sounds
 * and images are current; they are started after it, so one that a later object replaces never
 * starts. Tempo and toggle flags go back to their initial values before the walk, because it
 * applies changes on top of them.
 */
#include "play/play_seek.h"

#include <array>
#include <optional>

#include "audio/sound_control.h"

namespace cvk {

namespace {

// A sound to start again part-way through after the seek.
struct RestartRecord {
    Fixed offset_ms;
    int32_t channel = 0;
    int32_t kind = 0;
};

constexpr int32_t kSiromaruToggleValue = 7;  // the chart toggle of mode 128 (bit 2^7)

}  // namespace

void ApplyHiddenToggle(const PlayStates& ps, int32_t value) {
    HiddenModes& hidden = ps.hiddenModes;
    // 31 is refused too, since bit 31 is the sign bit of int32_t.
    if (value < 0 || value > 30) RaiseError(kErrOverflow);  // 2^value must fit
    // XOR, so a second toggle of the same value undoes the first; value 7 flips 128.
    hidden.chartHiddenFlags ^= int32_t{1} << value;
    if (value == kSiromaruToggleValue && !IsHiddenUnlocked(hidden, kHiddenSiromaru) &&
        ps.hooks.initSiromaru)
        ps.hooks.initSiromaru();
}

void ResetPlayDisplay(PlayState& play, ChartModel& chart) {
    for (int lane = kChLaneFirst; lane <= kChLaneLast; ++lane)
        play.laneLit[static_cast<size_t>(lane)] = false;
    play.bombs.fill(Bomb{});
    play.judgeDisplays.fill(JudgeDisplay{});
    play.bgaBase = play.bgaLayer = play.bgaPoor = 0;
    if (clsDrawSurface* image = ImageAt(chart, 0)) image->attach(Fixed{}, false);
}

void SeekBMS(const PlayStates& ps, int32_t measure) {
    RunProcedure(ps.fatal, "SeekBMS", [&] {
        PlayState& play = ps.play;
        ChartModel& chart = ps.chart;
        if (play.playState == kStateIdle && chart.title.empty()) return;
        // A paused play stays paused, which decides below whether the sounds start or wait.
        if (play.playState == kStateIdle || play.playState == kStateEnding)
            play.playState = kStatePlaying;

        int32_t m = measure;
        // The upper bound comes first so that a negative lastMeasure still ends at 0.
        if (m > chart.lastMeasure) m = chart.lastMeasure;
        if (m < 0) m = 0;

        SoundStop(ps.chart.sounds, ps.fatal);
        ResetPlayDisplay(play, chart);

        const MeasureInfo& mi = chart.measures.at(static_cast<size_t>(m));
        const Fixed T = mi.startTime;
        play.nowPos = mi.startTick;
        play.nowTime = T;
        // Must follow the nowTime assignment, as ps.sound() passes that time on.
        if (ps.settings.exactTiming) AnchorSchedule(ps.sound(), true);
        play.stopRemain = Fixed{};
        play.nowMeasure = m;
        chart.bpm = chart.initialBpm;
        ps.hiddenModes.chartHiddenFlags = 0;

        // One slot per sound id: a later object replaces an earlier one. With a 3000 ms sound at
        // 1000 and 2000 and T = 2500, only the second restarts, at 500.
        std::vector<std::optional<RestartRecord>> restart(chart.sounds.size());
        Fixed baseOffset, layerOffset, poorOffset;
        std::vector<ChartObject>& list = chart.chartObjects;
        const double t_ms = T.toDouble();
        for (ChartObject& o : list) {
            // An object exactly at T stays pending, so play itself sounds it.
            if (o.time >= T) {
                o.pending = kTrue16;
                // Undoes a hold left from before the seek, so the note can be started again.
                if (o.kind == kKindLongHeld) o.kind = kKindLongStart;
                continue;
            }
            o.pending = kFalse16;
            const Fixed d = T - o.time;
            if (o.channel == kChBgm || IsLaneChannel(o.channel)) {
                // A mine sounds the mine sound (entry 0) when it is played;
                // its value is its damage, not a sound of the chart.
                const size_t id = o.kind == kKindMine ? 0 : static_cast<size_t>(o.value);
                const clsSoundBuffer& sound = chart.sounds.at(id);
                if (o.time.toDouble() + static_cast<double>(sound.Length()) > t_ms &&
                    IsVisibleKind(o.kind))
                    restart[id] = RestartRecord{d, o.channel, o.kind};
                const bool linked = o.link >= 0 && static_cast<size_t>(o.link) < list.size();
                if ((o.kind == kKindLongStart || o.kind == kKindLongHeld) && linked &&
                    list[static_cast<size_t>(o.link)].time > T) {
                    o.kind = kKindLongHeld;  // held across the seek point
                    // Pending although its time is before T, so firstPending below may index an
                    // object earlier than the seek point.
                    o.pending = kTrue16;
                }
            } else {
                switch (o.channel) {
                    case kChBgaBase:
                        play.bgaBase = o.value, baseOffset = d;
                        break;
                    case kChBgaLayer:
                        play.bgaLayer = o.value, layerOffset = d;
                        break;
                    case kChBgaPoor:
                        play.bgaPoor = o.value, poorOffset = d;
                        break;
                    case kChBpmDirect:
                        chart.bpm = static_cast<float>(o.value);
                        break;
                    case kChBpmTable:
                        chart.bpm = chart.bpmValues.at(static_cast<size_t>(o.value));
                        break;
                    case kChHiddenToggle:
                        ApplyHiddenToggle(ps, o.value);
                        break;
                    default:
                        break;
                }
            }
        }

        const int32_t n = static_cast<int32_t>(list.size());
        // With nothing pending, the index stays one past the last object.
        play.firstPending = n;
        for (int32_t i = 0; i < n; ++i) {
            if (list[static_cast<size_t>(i)].pending) {
                play.firstPending = i;
                break;
            }
        }
        // A value left from before a backward seek would skip the sounds in between.
        play.soundAhead = play.firstPending;

        for (size_t id = 0; id < restart.size(); ++id) {
            if (!restart[id]) continue;
            clsSoundBuffer& sound = chart.sounds[id];
            sound.setPosition(restart[id]->offset_ms);
            if (play.playState != kStatePaused)
                sound.play(restart[id]->channel, restart[id]->kind);
            else
                sound.pause(true);  // resumes from here when play resumes
        }

        if (clsDrawSurface* image = ImageAt(chart, play.bgaBase)) image->attach(baseOffset, true);
        if (clsDrawSurface* image = ImageAt(chart, play.bgaLayer)) image->attach(layerOffset, true);
        if (clsDrawSurface* image = ImageAt(chart, play.bgaPoor)) image->attach(poorOffset, true);

        // Otherwise the next clock step would include the time that passed before the seek.
        ps.play.frameTimer.Reset();
        ps.play.pauseTimer.Reset();
    });
}

}  // namespace cvk
