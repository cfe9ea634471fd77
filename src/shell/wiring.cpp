#include "shell/wiring.h"

#include "chart/chart_model.h"
#include "shell/app.h"

namespace cvk {

void WireModules(App& app) {
    ShellHooks& hooks = app.shell.hooks;
    hooks.fillLaneFormats = [](App& a) { FillLaneFormats(a.chart.laneFormats); };
}

}  // namespace cvk
