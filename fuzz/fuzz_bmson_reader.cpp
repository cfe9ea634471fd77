// libFuzzer target for the bmson reader: arbitrary bytes as a .bmson file,
// parsed, read into the model and, when it holds objects, ordered and timed
// (slices included, with a start measure now and then) and sought to a
// measure. A refused file (loadError) and a loader fault (ProcedureError) are
// accepted outcomes; anything else (a crash, another exception, a sanitizer
// report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chart/bmson_reader.h"
#include "chart/chart_loader.h"
#include "play/play_seek.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "shell/wiring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Slots reused, as by the player; the load's play side wired as it is.
    static cvk::App* app = [] {
        auto* a = new cvk::App();
        cvk::WireChartLoad(*a);
        return a;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        cvk::ParseBmson(text);
    } catch (const cvk::BmsonError&) {
    }
    app->settings.chartPath = "/fuzz/chart.bmson";
    app->play.playState = cvk::kStatePlaying;
    app->play.startMeasure = size > 1 ? data[size - 1] % 16 : 0;
    try {
        cvk::ResetChartModel(cvk::ChartLoadStatesOf(*app));
        app->chartTool.noMedia = true;
        if (cvk::LoadBmsonText(cvk::ChartLoadStatesOf(*app), text) != 0) {
            app->chart.chartFormat = cvk::ReduceFormat(app->chart.chartFormat);
            cvk::LoadBMSSort(cvk::ChartLoadStatesOf(*app));
            cvk::SeekBMS(cvk::PlayStatesOf(*app),
                         size > 2 ? static_cast<int32_t>(data[size / 2]) - 8 : 0);
        }
    } catch (const cvk::ProcedureError&) {
    }
    return 0;
}
