/*
 * Words the refusal a layer reports when its memory charge is turned down.
 */
#include "layers/media_budget.h"

namespace cvk {

std::string OverBudgetText(int64_t bytes, const MediaBudget& budget) {
    constexpr int64_t kMiB = 1024 * 1024;
    // The need rounds up and the room left rounds down: 1.5 MiB against 1.2 MiB reads as needs 2,
    // 1 left.
    return "over the chart's memory budget: needs " + std::to_string((bytes + kMiB - 1) / kMiB) +
           " MiB, " + std::to_string((budget.limit() - budget.used()) / kMiB) + " of " +
           std::to_string(budget.limit() / kMiB) + " MiB left";
}

bool MediaCharge::take(int64_t bytes, std::string& refusal) {
    if (take(bytes)) return true;
    if (budget_) refusal = OverBudgetText(bytes, *budget_);
    return false;
}

}  // namespace cvk
