#pragma once
// A memory budget for the decoded pictures and movies of one chart. Every
// chart picture and movie layer charges what it keeps (its pixels; for a
// movie its frame buffers) before it takes the memory, and a charge that
// would pass the budget is refused: such a file ends as a refusal of its own
// instead of the process running out of memory. `beginChart` starts the count
// again for the next chart; a layer kept from an earlier chart charges again
// when the new chart uses it.
//
// Thread: main thread only (the loader and the layers it fills).
#include <cstdint>
#include <string>

namespace cvk {

class MediaBudget {
  public:
    // Decoded pictures and movie frames one chart may hold.
    static constexpr int64_t kChartBytes = int64_t{1} << 30;  // 1 GiB

    explicit MediaBudget(int64_t limit_bytes = kChartBytes) : limit_(limit_bytes) {}
    MediaBudget(const MediaBudget&) = delete;
    MediaBudget& operator=(const MediaBudget&) = delete;

    // A new chart: nothing is charged.
    void beginChart() {
        ++chart_;
        used_ = 0;
    }
    // Another limit, for what is charged from now on (tests, tools).
    void setLimit(int64_t limit_bytes) { limit_ = limit_bytes; }
    int64_t used() const { return used_; }
    int64_t limit() const { return limit_; }
    uint64_t chart() const { return chart_; }

  private:
    friend class MediaCharge;
    int64_t limit_;
    int64_t used_ = 0;
    uint64_t chart_ = 1;
};

// The refusal text of a load that `budget` has no room for: "over the chart's
// memory budget: needs N MiB, M of L MiB left".
std::string OverBudgetText(int64_t bytes, const MediaBudget& budget);

// One layer's charge against a budget; released when the layer lets its
// memory go. Without a budget every charge is granted (the program's own
// pictures).
class MediaCharge {
  public:
    MediaCharge() = default;
    ~MediaCharge() { release(); }
    MediaCharge(const MediaCharge&) = delete;
    MediaCharge& operator=(const MediaCharge&) = delete;

    void setBudget(MediaBudget* budget) {
        release();
        budget_ = budget;
    }
    // Charges `bytes` in place of any earlier charge; false (nothing charged)
    // when the budget has no room for them.
    bool take(int64_t bytes);
    // The same, and when the charge is refused with a budget, `refusal` gets
    // OverBudgetText for `bytes` (without a budget it is left as it is).
    bool take(int64_t bytes, std::string& refusal);
    // Charges the same bytes again in the budget's current chart when they
    // were charged in an earlier one; false when there is no room.
    bool renew();
    void release();
    int64_t bytes() const { return bytes_; }
    const MediaBudget* budget() const { return budget_; }

  private:
    MediaBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
    uint64_t chart_ = 0;
};

inline bool MediaCharge::take(int64_t bytes) {
    release();
    if (bytes < 0) return false;
    if (budget_) {
        if (bytes > budget_->limit_ - budget_->used_) return false;
        budget_->used_ += bytes;
        chart_ = budget_->chart_;
    }
    bytes_ = bytes;
    return true;
}

inline bool MediaCharge::renew() {
    if (!budget_ || chart_ == budget_->chart_) return true;
    const int64_t bytes = bytes_;
    bytes_ = 0;
    return take(bytes);
}

inline void MediaCharge::release() {
    if (budget_ && bytes_ > 0 && chart_ == budget_->chart_) budget_->used_ -= bytes_;
    bytes_ = 0;
}

}  // namespace cvk
