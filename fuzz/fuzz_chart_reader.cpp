// libFuzzer target for the chart reader: arbitrary bytes as a chart file,
// read and, when it holds objects, ordered and timed (with a start measure
// now and then) and sought to a measure. A fault of the loader
// (ProcedureError, what the player reports through its fault routine) is an
// accepted outcome; anything else (a crash, another exception, a sanitizer
// report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chart/chart_loader.h"
#include "play/play_seek.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "shell/wiring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The image and sound slots are reused, as by the player; the load's
    // play side and start-measure seek are wired as the player wires them.
    static cvk::App* app = [] {
        auto* a = new cvk::App();
        cvk::WireChartLoad(*a);
        return a;
    }();
    static const char* paths[] = {"/fuzz/chart.bms", "/fuzz/chart.bme", "/fuzz/chart.pms"};
    std::string text(reinterpret_cast<const char*>(data), size);
    app->settings.chartPath = paths[size % 3];
    app->hidden.hiddenFlags =
        size > 0 ? (data[0] & 0x0C) << 8 : 0;  // MINECHANG / ALLSCRATCH now and then
    app->play.playState = cvk::kStatePlaying;
    // A start measure now and then, and a seek afterwards (negative ones too).
    app->play.startMeasure = size > 1 ? data[1] % 16 : 0;
    try {
        cvk::ResetChartModel(cvk::ChartLoadStatesOf(*app));
        app->chartTool.noMedia = true;
        app->chart.load.randomEngine.seed(static_cast<uint32_t>(size));
        if (cvk::LoadBMSText(cvk::ChartLoadStatesOf(*app), text) != 0) {
            app->chart.chartFormat = cvk::ReduceFormat(app->chart.chartFormat);
            cvk::LoadBMSSort(cvk::ChartLoadStatesOf(*app));
            cvk::SeekBMS(cvk::PlayStatesOf(*app), size > 2 ? static_cast<int32_t>(data[2]) - 8 : 0);
        }
    } catch (const cvk::ProcedureError&) {
    }
    return 0;
}
