// libFuzzer target for the chart check's rules: arbitrary bytes as a chart
// file, read with the trace on and, when it holds objects, ordered and timed,
// then every rule run on the model and the trace. A fault of the loader
// (ProcedureError, what the player reports through its fault routine) is an
// accepted outcome; anything else (a crash, another exception, a sanitizer
// report, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chart/chart_loader.h"
#include "chart/chart_trace.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "tools/check_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cvk::App* app = new cvk::App();
    static cvk::ChartReadTrace* trace = new cvk::ChartReadTrace();
    static const char* paths[] = {"/fuzz/chart.bms", "/fuzz/chart.bme", "/fuzz/chart.pms"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    app->settings.chartPath = paths[size % 3];
    app->chart.load.trace = trace;
    try {
        cvk::ResetChartModel(cvk::ChartLoadStatesOf(*app));
        app->chartTool.noMedia = true;
        app->chart.load.randomEngine.seed(static_cast<uint32_t>(size));
        if (cvk::LoadBMSText(cvk::ChartLoadStatesOf(*app), text) != 0) {
            app->chart.chartFormat = cvk::ReduceFormat(app->chart.chartFormat);
            cvk::LoadBMSSort(cvk::ChartLoadStatesOf(*app));
            cvk::SetDefaultTotal(app->chart);
            cvk::CheckFindings out;
            cvk::CheckChartRules(app->chart, *trace, app->settings.chartPath, "", out);
        }
    } catch (const cvk::ProcedureError&) {
    }
    return 0;
}
