#include "tools/tool_load.h"

#include <cstdio>

#include "base/file_finder.h"
#include "chart/chart_loader.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "shell/wiring.h"

namespace cvk {

ToolLoadResult LoadChartForTool(App& app, const std::string& path,
                                const ChartToolOptions& options) {
    if (!IsRegularFile(path)) return ToolLoadResult::kUnreadable;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return ToolLoadResult::kUnreadable;
    }
    app.settings.chartPath = path;
    app.play.startMeasure = options.startMeasure;
    app.hidden.hiddenFlags = options.hiddenFlags;
    app.chart.load.decodeJobs = options.decodeJobs;
    // The load's play side and the seek to the start measure as the player
    // has them; the tool plays what it loads at the chosen speed too.
    WireChartLoad(app);
    const int32_t r = LoadChartTimeline(ChartLoadStatesOf(app), [&] {
        app.chartTool.noMedia = options.noMedia;
        app.chartTool.forcedRandomValues = options.randomValues;
    });
    if (r == 0)
        return app.chart.loadError.empty() ? ToolLoadResult::kNoObject : ToolLoadResult::kRefused;
    return ToolLoadResult::kLoaded;
}

}  // namespace cvk
