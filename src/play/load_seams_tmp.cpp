// TEMPORARY stand-ins for the loader's procedures (see load_seams.h).
#include "play/load_seams.h"
#include "shell/app.h"
#include "shell/shutdown.h"

namespace cvk {

void LoadBMS(App&) {}

void SoundCheck(App& app) {
    PlayState& p = app.play;
    // Drains the list from the back. A sound still playing ends the call with the count kept, so
    // the next call resumes at that entry.
    while (p.endSoundCount > 0) {
        const int32_t id = p.endSounds.at(static_cast<size_t>(p.endSoundCount - 1));
        if (app.chart.sounds.at(static_cast<size_t>(id)).isPlaying()) return;
        --p.endSoundCount;
    }
    if (app.chart.images.at(static_cast<size_t>(p.bgaBase))->isPlaying() ||
        app.chart.images.at(static_cast<size_t>(p.bgaLayer))->isPlaying())
        return;
    // Reached only once the collected sounds and both images have stopped.
    if (!app.settings.singlePlay)
        p.playState = kStateIdle;
    else
        ShutDown(app, 0, "", "");
}

void SeekBMS(App&, int32_t) {}

}  // namespace cvk
