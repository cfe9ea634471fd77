// libFuzzer target for the chart reader: arbitrary bytes as a chart file,
// read and, when it holds objects, ordered and timed (with a start measure
// now and then) and sought to a measure. A fault of the loader
// (ChartLoadError, what the player reports through its fault routine) is an
// accepted outcome; anything else (a crash, another exception, a sanitizer
// report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chart/chart_loader.h"
#include "chart/chart_seek.h"
#include "shell/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cvk::App* app =
        new cvk::App();  // the image and sound slots are reused, as by the player
    static const char* paths[] = {"/fuzz/chart.bms", "/fuzz/chart.bme", "/fuzz/chart.pms"};
    std::string text(reinterpret_cast<const char*>(data), size);
    app->settings.chartPath = paths[size % 3];
    app->hidden.hiddenFlags =
        size > 0 ? (data[0] & 0x0C) << 8 : 0;  // MINECHANG / ALLSCRATCH now and then
    app->play.playState = cvk::kStatePlaying;
    // A start measure now and then, and a seek afterwards (negative ones too).
    app->play.startMeasure = size > 1 ? data[1] % 16 : 0;
    try {
        cvk::ResetChartModel(*app);
        app->chartTool.noMedia = true;
        app->chart.load.randomEngine.seed(static_cast<uint32_t>(size));
        if (cvk::LoadBMSText(*app, text) != 0) {
            app->chart.chartFormat = cvk::ReduceFormat(app->chart.chartFormat);
            cvk::LoadBMSSort(*app);
            cvk::SeekBMS(*app, size > 2 ? static_cast<int32_t>(data[2]) - 8 : 0);
        }
    } catch (const cvk::ChartLoadError&) {
    }
    return 0;
}
