#pragma once
// Helpers for loading chart text in tests without files or a window.
#include <deque>
#include <memory>
#include <string>

#include "chart/chart_loader.h"
#include "shell/app.h"

namespace cvk::test {

struct LoadedChart {
    std::unique_ptr<App> app = std::make_unique<App>();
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
    App& app = *c.app;
    app.settings.chartPath = options.path;
    app.hidden.hiddenFlags = options.hiddenFlags;
    app.play.playState = kStatePlaying;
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
