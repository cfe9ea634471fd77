#pragma once
// Helpers for loading chart text in tests without files or a window.
#include <deque>
#include <memory>
#include <string>

#include "chart/chart_loader.h"
#include "gfx/surface.h"

namespace cvk::test {

// The states a chart load takes, owned by the test: no application object,
// no window, no clock unless a test sets one. `idle` records the loader's
// nothingToPlay hook.
struct ChartHarness {
    ChartModel chart;
    ChartToolState chartTool;
    Settings settings;
    HiddenModes hidden;
    Surface backBuffer{kBackBufferWidth, kBackBufferHeight};
    IClock* clock = nullptr;
    IWindow* window = nullptr;
    std::string programFolder;
    std::string baseCaption;
    ChartLoadHooks hooks;
    FatalReport fatal;
    bool idle = false;

    ChartHarness() {
        hooks.nothingToPlay = [this] { idle = true; };
    }
    ChartHarness(const ChartHarness&) = delete;
    ChartHarness& operator=(const ChartHarness&) = delete;

    ChartLoadStates states() {
        return {chart,  chartTool,     settings,    hidden, backBuffer, clock,
                window, programFolder, baseCaption, hooks,  fatal};
    }
    operator ChartLoadStates() { return states(); }
};

struct LoadedChart {
    std::unique_ptr<ChartHarness> app = std::make_unique<ChartHarness>();
    int32_t result = 0;
    ChartModel& chart() { return app->chart; }
    // Objects that are not deleted, in list order.
    std::vector<ChartObject> live() const {
        std::vector<ChartObject> v;
        for (const ChartObject& o : app->chart.chartObjects)
            if (o.channel != 0) v.push_back(o);
        return v;
    }
    std::vector<ChartObject> onChannel(int channel) const {
        std::vector<ChartObject> v;
        for (const ChartObject& o : live())
            if (o.channel == channel) v.push_back(o);
        return v;
    }
};

struct LoadOptions {
    std::string path = "/nonexistent/chart.bms";
    std::deque<int32_t> forced;
    bool sort = true;
    int32_t hiddenFlags = 0;
    LoadOptions& unsorted() { return sort = false, *this; }
    LoadOptions& force(std::deque<int32_t> v) { return forced = std::move(v), *this; }
    LoadOptions& hidden(int32_t bits) { return hiddenFlags = bits, *this; }
    LoadOptions& at(std::string p) { return path = std::move(p), *this; }
};
inline LoadOptions Opt() {
    return {};
}

// Reads `text` as the chart at options.path; then, when it holds objects and
// options.sort is set, reduces the format and orders and times it.
inline LoadedChart LoadText(const std::string& text, LoadOptions options = {}) {
    LoadedChart c;
    ChartHarness& app = *c.app;
    app.settings.chartPath = options.path;
    app.hidden.hiddenFlags = options.hiddenFlags;
    ResetChartModel(app);
    app.chartTool.noMedia = true;
    app.chartTool.forcedRandomValues = options.forced;
    c.result = LoadBMSText(app, text);
    if (c.result != 0 && options.sort) {
        app.chart.chartFormat = ReduceFormat(app.chart.chartFormat);
        LoadBMSSort(app);
    }
    return c;
}

inline Fixed Ms(const char* text) {
    return Fixed::FromRaw(static_cast<int64_t>(std::llround(std::stod(text) * 10000.0)));
}

}  // namespace cvk::test
