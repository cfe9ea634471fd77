#include "play/play_engine.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "audio/sound_control.h"
#include "chart/chart_util.h"
#include "play/play_seek.h"
#include "play/play_states.h"

namespace cvk {

namespace {

constexpr int32_t kAutoPlayMines = 4;
constexpr float kMinePoorLateness = 10572.0f;

}  // namespace

namespace {

clsSoundBuffer& SoundAt(ChartModel& chart, int32_t id) {
    return chart.sounds.at(static_cast<size_t>(id));
}
ChartObject& ObjectAt(ChartModel& chart, int32_t index) {
    return chart.chartObjects.at(static_cast<size_t>(index));
}

// A BGA slot switches to image `value`, started `offset` ms into it.
void SwitchBga(ChartModel& chart, int32_t& slot, int32_t value, Fixed offset) {
    if (clsDrawSurface* shown = ImageAt(chart, slot)) shown->detach();
    clsDrawSurface* next = ImageAt(chart, value);
    slot = value;
    if (next) next->attach(offset, false);
}

// Tempo object at position p: the part of this frame's advance after p was
// counted at the old tempo and is rescaled to the new one.
void ApplyTempo(ChartModel& chart, const ChartObject& o, Fixed& newPos) {
    if (o.value < 0 || static_cast<size_t>(o.value) >= chart.bpmValues.size())
        RaiseError(kErrSubscript);
    const float tempo = o.channel == kChBpmDirect ? static_cast<float>(o.value)
                                                  : chart.bpmValues[static_cast<size_t>(o.value)];
    if (chart.bpm == 0.0f) RaiseError(kErrDivisionByZero);
    const double after = (newPos - o.position).toDouble() * double(tempo) / double(chart.bpm);
    newPos = o.position + Fixed::FromDouble(after);
    chart.bpm = tempo;
}

// Stop object at position p of L ticks: a stop that ends inside this frame's
// advance only shortens it; otherwise the position holds at p for the rest.
void ApplyStop(const ChartModel& chart, PlayState& p, const ChartObject& o, Fixed& newPos) {
    const Fixed length = StopLength(chart, o);
    const Fixed past = newPos - o.position;
    if (past > length) {
        newPos -= length;
    } else {
        p.stopRemain = length - past;
        newPos = o.position;
    }
}

// Starts the sound of object `o` when the frame reaches it, `startLate` ms
// into it. With exact timing the play stamped it before (SoundsAhead).
void StartSound(const PlayStates& ps, const ChartObject& o, Fixed startLate) {
    if (ps.settings.exactTiming) return;
    clsSoundBuffer& s = SoundAt(ps.chart, o.value);
    if (ps.audio.recordStarts) ps.audio.started_ms.push_back(o.time.toDouble());
    s.setPosition(startLate);
    s.play(o.channel, o.kind);
}

// Whether the walk starts a sound for object `o` when it reaches it.
bool Sounds(const ChartObject& o) {
    return o.channel == kChBgm ||
           (IsLaneChannel(o.channel) && (o.kind == kKindNormal || o.kind == kKindLongStart));
}

// Exact timing: the sounds of the objects due before the chart time now plus
// the schedule's look-ahead are stamped for the sample of their own time,
// each once, so that they are mixed before the device reaches it and heard
// when the frame that draws them on the judgement line is presented. The walk
// judges, lights and switches pictures when the clock reaches the objects.
void SoundsAhead(const PlayStates& ps) {
    PlayState& p = ps.play;
    ChartModel& chart = ps.chart;
    const Fixed until = p.nowTime + Fixed::FromDouble(ps.audio.schedule.aheadMs());
    const int32_t count = static_cast<int32_t>(chart.chartObjects.size());
    int32_t i = std::max(p.soundAhead, p.firstPending);
    for (; i < count; ++i) {
        const ChartObject& o = chart.chartObjects[static_cast<size_t>(i)];
        if (o.time > until) break;
        if (!o.pending || !Sounds(o)) continue;
        if (ps.audio.recordStarts) ps.audio.started_ms.push_back(o.time.toDouble());
        SoundAt(chart, o.value).schedule(o.channel, o.kind, o.time);
    }
    p.soundAhead = i;
}

// One object of lanes 9 to 26. Returns whether a note was played (a normal
// note or a long-note start).
bool LaneObject(const PlayStates& ps, ChartObject& o, Fixed late, Fixed startLate) {
    ChartModel& chart = ps.chart;
    PlayState& p = ps.play;
    const float rawLate = ToSingle(late.toDouble());
    switch (o.kind) {
        case kKindNormal: {
            StartSound(ps, o, startLate);
            // An #LNOBJ object left unpaired is no counted note (ordering
            // took it out of noteCount): it sounds but is not judged, so the
            // judgements never outnumber the notes.
            if (!IsUncountedLnObj(chart, o))
                JudgeNote(ps.play, ps.chart, ps.settings, o.channel, rawLate);
            return true;
        }
        case kKindLongStart: {
            StartSound(ps, o, startLate);
            LightLane(ps.play, o.channel, 0, kKindLongStart);
            o.kind = kKindLongHeld;
            o.pending = kTrue16;
            return true;
        }
        case kKindLongHeld:
            if (ObjectAt(chart, o.link).pending) {
                o.pending = kTrue16;
                p.laneLit.at(static_cast<size_t>(o.channel)) = true;
            }
            return false;
        case kKindLongEnd: {
            ChartObject& start = ObjectAt(chart, o.link);
            start.pending = kFalse16;
            LightLane(ps.play, o.channel, 0, kKindLongEnd);
            // A long note counts through its start; one begun by an #LNOBJ
            // object (which does not count) is not judged at its end either.
            if (!IsUncountedLnObj(chart, start))
                JudgeNote(ps.play, ps.chart, ps.settings, o.channel, rawLate);
            return false;
        }
        case kKindMine:
            // Kept until it is within 20 pixels of the judgement line (by the
            // position of the previous frame).
            if ((o.position - p.nowPos).toDouble() * double(ps.settings.hiSpeed) > 20.0)
                o.pending = kTrue16;
            if (ps.settings.autoPlay & kAutoPlayMines) {
                // Heard with the frame that reaches it.
                if (ps.settings.exactTiming)
                    SoundAt(chart, 0).schedule(o.channel, kKindMine, p.nowTime);
                else
                    SoundAt(chart, 0).play(o.channel, kKindMine);
                JudgeNote(ps.play, ps.chart, ps.settings, o.channel, kMinePoorLateness);
            }
            return false;
        case kKindPedal:
            if (p.nowPos < o.position + Fixed::FromInt(48)) o.pending = kTrue16;
            return false;
        default:
            return false;
    }
}

// The bar line after the last measure has a time: the timeline reaches it.
// The search runs from the back, where that bar line sits (only objects on
// its own position with a later channel, of which there are none, or deleted
// entries can follow it).
bool EndBarLineReachable(const ChartModel& chart) {
    for (auto it = chart.chartObjects.rbegin(); it != chart.chartObjects.rend(); ++it) {
        if (it->channel == kChBarLine && it->measure > chart.lastMeasure)
            return it->time != kTimeNotComputed;
    }
    return false;
}

// The chart is over: state 12, the sounds still playing are collected and
// the score record is written.
void EndOfChart(const PlayStates& ps) {
    PlayState& p = ps.play;
    p.nowMeasure = ps.chart.lastMeasure;
    p.playState = kStateEnding;
    CollectEndSounds(ps.play, ps.chart);
    if (ps.hooks.saveScore) ps.hooks.saveScore();
}

// The chart time of the first sound the play stamps after a load or a seek,
// before the clock steps: now when a seek restarted sounds, otherwise the
// first object that sounds.
double EarliestStart(const PlayStates& ps) {
    for (const clsSoundBuffer& s : ps.chart.sounds)
        if (s.isPlaying()) return ps.play.nowTime.toDouble();
    const auto& list = ps.chart.chartObjects;
    for (size_t i = size_t(std::max(0, std::max(ps.play.soundAhead, ps.play.firstPending)));
         i < list.size(); ++i)
        if (list[i].pending && Sounds(list[i])) return list[i].time.toDouble();
    return ps.play.nowTime.toDouble() + 1e9;
}

void ClockAndWalk(const PlayStates& ps) {
    PlayState& p = ps.play;
    ChartModel& chart = ps.chart;
    HiddenModes& hidden = ps.hiddenModes;

    // Clock step.
    const float rate = static_cast<float>(ps.settings.playSpeed * 0.01);
    const int32_t d = ps.play.frameTimer.GetElapsedTime();
    ps.play.frameTimer.Add(d);
    const float dt = ToSingle(double(d) * double(rate));
    const float msPerTick = MsPerTick(chart.bpm);
    const bool anchoring = ps.settings.exactTiming && !ps.audio.schedule.anchored;
    const double earliest = anchoring ? EarliestStart(ps) : 0.0;
    p.nowTime += Fixed::FromDouble(dt);
    if (anchoring) {
        // The first frame after a load or a seek: the chart time now goes on
        // the output clock here (the first starts no earlier than the device
        // can still take them whole), and the starts made since (a seek's
        // restarts) move with it.
        AnchorSchedule(ps.sound(), false, earliest);
        RestampSounds(ps.chart.sounds);
    }
    if (ps.settings.exactTiming && !anchoring) KeepScheduleInStep(ps.sound());
    // Also while a stop holds the position: the chart clock runs on.
    if (ps.settings.exactTiming) SoundsAhead(ps);
    Fixed ticks = Fixed::FromDouble(dt / msPerTick);
    if (p.stopRemain > Fixed{}) {
        p.stopRemain -= ticks;
        if (p.stopRemain >= Fixed{}) return;  // still inside the stop
        ticks = Fixed{} - p.stopRemain;
        p.stopRemain = Fixed{};
    }
    Fixed newPos = p.nowPos + ticks;

    // Object walk.
    const int32_t count = static_cast<int32_t>(chart.chartObjects.size());
    if (p.firstPending < 0) RaiseError(kErrSubscript);
    const double framePeriod_ms = double(ps.framePeriod_ms);
    bool notePlayed = false;
    for (int32_t i = p.firstPending; i < count; ++i) {
        ChartObject& o = chart.chartObjects[static_cast<size_t>(i)];
        if (o.time > p.nowTime) break;
        if (!o.pending) continue;
        o.pending = kFalse16;
        const Fixed late = p.nowTime - o.time;
        // Reached within one frame: sounds and movies start from their beginning.
        const Fixed startLate = late.toDouble() < framePeriod_ms ? Fixed{} : late;
        switch (o.channel) {
            case kChBarLine:
                p.nowMeasure = o.measure;
                if (p.nowMeasure > chart.lastMeasure) EndOfChart(ps);
                break;
            case kChBgm: {
                StartSound(ps, o, startLate);
                break;
            }
            case kChBgaBase:
                SwitchBga(chart, p.bgaBase, o.value, startLate);
                break;
            case kChBgaLayer:
                SwitchBga(chart, p.bgaLayer, o.value, startLate);
                break;
            case kChBgaPoor:
                SwitchBga(chart, p.bgaPoor, o.value, startLate);
                break;
            case kChBpmDirect:
            case kChBpmTable:
                ApplyTempo(chart, o, newPos);
                break;
            case kChStop:
                ApplyStop(chart, p, o, newPos);
                break;
            case kChHiddenToggle:
                ApplyHiddenToggle(ps, o.value);
                break;
            default:
                if (IsLaneChannel(o.channel)) {
                    const int32_t kind = o.kind;
                    if (LaneObject(ps, o, late, startLate)) notePlayed = true;
                    if (IsHiddenMode(hidden, kHiddenHarlemShake) &&
                        (kind == kKindNormal || kind == kKindLongStart || kind == kKindMine) &&
                        ps.hooks.restartHarlemShake)
                        ps.hooks.restartHarlemShake();
                }
                break;
        }
    }

    // End of the walk.
    // Mode 64: a frame that played a note flips mode 32 for this play.
    if (IsHiddenMode(hidden, kHiddenRandom) && notePlayed)
        hidden.chartHiddenFlags ^= kHiddenStrikesBack;
    if (ps.hooks.hiddenCount) ps.hooks.hiddenCount(p.nowPos - newPos);
    p.nowPos = newPos;
    int32_t first = p.firstPending;
    while (first < count && !chart.chartObjects[static_cast<size_t>(first)].pending) ++first;
    p.firstPending = first;

    // A play whose last bar line never comes (no bar line at all, or timing
    // stopped at a negative tempo, after which nothing comes due) ends once
    // its clock has passed the chart's length: every object with a time has
    // been reached by then, and nothing later can be.
    if (p.playState == kStatePlaying && p.nowTime > chart.playTime && !EndBarLineReachable(chart))
        EndOfChart(ps);
}

}  // namespace

void CountMain(const PlayStates& ps) {
    RunProcedure(ps.fatal, "CountMain", [&] {
        PlayState& p = ps.play;
        if (p.playState != kStatePaused) {
            p.playElapsed = ps.play.playTimer.GetElapsedTime();
            p.playFrames = NarrowInt32(int64_t{p.playFrames} + 1);
        }
        switch (p.playState) {
            case kStateLoadRequested:
                if (ps.hooks.loadChart) ps.hooks.loadChart();
                break;
            case kStatePlaying:
                CountPlay(ps);
                break;
            case kStateEnding:
                SoundCheck(ps);
                break;
            default:
                break;
        }
    });
}

void CountPlay(const PlayStates& ps) {
    RunProcedure(ps.fatal, "CountPlay", [&] { ClockAndWalk(ps); });
}

void PausePlay(const PlayStates& ps) {
    if (ps.play.playState != kStatePlaying) return;
    ps.play.pauseTimer.Reset();
    ps.play.playState = kStatePaused;
    SoundPause(ps.chart.sounds, ps.fatal);
    if (ps.settings.exactTiming) {
        // The pause withdrew the starts stamped ahead of the clock; the play
        // stamps them again after the resume, on the schedule it sets.
        PlayState& p = ps.play;
        int32_t i = p.firstPending;
        const int32_t last = std::min<int32_t>(p.soundAhead, int32_t(ps.chart.chartObjects.size()));
        while (i < last && ps.chart.chartObjects[static_cast<size_t>(i)].time <= p.nowTime) ++i;
        p.soundAhead = std::min(p.soundAhead, i);
    }
    for (auto& image : ps.chart.images)
        if (image) image->pause();
}

void ResumePlay(const PlayStates& ps) {
    if (ps.play.playState != kStatePaused) return;
    ps.play.playState = kStatePlaying;
    const int32_t paused = ps.play.pauseTimer.GetElapsedTime();
    ps.play.playTimer.Add(paused);
    ps.play.frameTimer.Add(paused);
    if (ps.settings.exactTiming) AnchorSchedule(ps.sound());
    SoundResume(ps.chart.sounds);
    for (auto& image : ps.chart.images)
        if (image) image->doResume();
}

void SoundCheck(const PlayStates& ps) {
    RunProcedure(ps.fatal, "SoundCheck", [&] {
        PlayState& play = ps.play;
        ChartModel& chart = ps.chart;
        while (play.endSoundCount > 0) {
            const int32_t id = play.endSounds.at(static_cast<size_t>(play.endSoundCount - 1));
            if (chart.sounds.at(static_cast<size_t>(id)).isPlaying()) return;
            play.endSoundCount -= 1;
        }
        for (int32_t id : {play.bgaBase, play.bgaLayer}) {
            const clsDrawSurface* image = chart.images.at(static_cast<size_t>(id)).get();
            if (image && image->isPlaying()) return;  // a movie still running
        }
        if (ps.settings.singlePlay && ps.fatal) {
            ps.fatal(0, "", "");
        } else {
            play.playState = kStateIdle;
        }
    });
}

void CollectEndSounds(PlayState& p, const ChartModel& chart) {
    p.endSoundCount = 0;
    if (p.endSounds.size() < chart.sounds.size()) p.endSounds.resize(chart.sounds.size());
    for (size_t id = 0; id < chart.sounds.size(); ++id)
        if (chart.sounds[id].isPlaying())
            p.endSounds[static_cast<size_t>(p.endSoundCount++)] = static_cast<int32_t>(id);
}

int32_t JudgementOf(int32_t judgeRank, int32_t playSpeed, float lateness) {
    float factorA = 4.0f, factorB = 1.0f;
    switch (judgeRank) {
        case 0:
            factorA = 1.0f;
            factorB = 0.8f;
            break;
        case 1:
            factorA = 1.6f;
            break;
        case 2:
            factorA = 2.5f;
            break;
        default:
            break;
    }
    const float a = static_cast<float>(double(factorA) * playSpeed * 0.01);
    const float b = static_cast<float>(double(factorB) * playSpeed * 0.01);
    const float d = std::fabs(lateness);
    if (d <= 10.0f * a) return 0;
    if (d <= 20.0f * a) return 1;
    if (d <= 50.0f * b) return 2;
    if (d <= 60.0f * b) return 3;
    return 4;
}

void JudgeNote(PlayState& p, const ChartModel& chart, const Settings& settings, int16_t channel,
               float lateness) {
    if (!IsLaneChannel(channel)) RaiseError(kErrSubscript);
    const size_t side = channel <= 17 ? 0 : 1;
    JudgeDisplay& shown = p.judgeDisplays[side];
    shown.visible = kTrue16;
    shown.judgeTime = p.playElapsed;
    const int32_t judge = JudgementOf(chart.judgeRank, settings.playSpeed, lateness);
    if (judge <= 1) LightLane(p, channel, judge, kKindNormal);
    shown.judge = judge;

    const int32_t player = chart.player;
    JudgeDisplay& counted = p.judgeDisplays[(player == 2 || player == 4) ? side : 0];
    counted.combo = judge >= 3 ? 0 : NarrowInt32(int64_t{counted.combo} + 1);
    shown.comboShown = counted.combo;
    if (counted.combo > counted.maxCombo) counted.maxCombo = counted.combo;
    counted.count[static_cast<size_t>(judge)] =
        NarrowInt32(int64_t{counted.count[static_cast<size_t>(judge)]} + 1);

    const JudgeDisplay& j0 = p.judgeDisplays[0];
    const JudgeDisplay& j1 = p.judgeDisplays[1];
    JudgeDisplay& merged = p.judgeDisplays[2];
    merged.visible = (j0.visible || j1.visible) ? kTrue16 : kFalse16;
    // The better judgement of the records showing one; a record that shows
    // nothing yet (judge 0 after a reset) does not make a BAD look PERFECT.
    if (j0.visible && j1.visible)
        merged.judge = std::min(j0.judge, j1.judge);
    else
        merged.judge = j1.visible ? j1.judge : j0.judge;
    merged.judgeTime = std::max(j0.judgeTime, j1.judgeTime);
    for (size_t k = 0; k < merged.count.size(); ++k)
        merged.count[k] = NarrowInt32(int64_t{j0.count[k]} + j1.count[k]);
    merged.combo = NarrowInt32(int64_t{j0.combo} + j1.combo);
    merged.comboShown = std::max(j0.comboShown, j1.comboShown);
    merged.maxCombo = std::max(j0.maxCombo, j1.maxCombo);
}

void LightLane(PlayState& p, int16_t channel, int32_t judge, int32_t kind) {
    if (!IsLaneChannel(channel)) RaiseError(kErrSubscript);
    const size_t lane = static_cast<size_t>(channel);
    p.laneLit[lane] = true;
    p.laneLitTime[lane] = p.playElapsed;
    Bomb& b = p.bombs[lane];
    b.active = true;
    b.startTime = p.playElapsed;
    b.judge = judge;
    b.fromLongStart = kind == kKindLongStart;
}

}  // namespace cvk
