/*
 * Turns the skin type, the separation setting and the player value into screen positions.
 * SetLayout fills the field offsets and laneX first, then gives each lane a key sprite placed
 * relative to its lane, lets skin type 4 replace part of both, and finally adds laneX to the
 * sprites. Drawing code reads the results from RenderState, so a change of these inputs shows only
 * after another call.
 */
#include "render/layout.h"

#include "base/numeric.h"

namespace cvk {

// Lanes 18 to 26 repeat the classes of lanes 9 to 17, nine numbers higher.
LaneClass ClassOfLane(int32_t lane) {
    switch (lane) {
        case 9:
        case 11:
        case 13:
        case 15:
        case 18:
        case 20:
        case 22:
        case 24:
            return LaneClass::kWhite;
        case 10:
        case 12:
        case 14:
        case 19:
        case 21:
        case 23:
            return LaneClass::kBlack;
        case 17:
        case 26:
            return LaneClass::kScratch;
        case 16:
        case 25:
            return LaneClass::kSpare;
        default:
            return LaneClass::kNone;
    }
}

namespace {
constexpr Rect kWhiteKeyRect{69, 139, 82, 159};
constexpr Rect kBlackKeyRect{83, 139, 95, 159};
constexpr Rect kScratchKeyRect{96, 139, 124, 167};
constexpr Rect kPmsKeyRect{198, 1, 218, 21};

// Here x is an offset from the lane's left edge, while y is already a screen row.
void Sprite(RenderState& r, int lane, int x, int y, const Rect& src) {
    r.keySprites[size_t(lane)] = KeySprite{int16_t(x), int16_t(y), src};
}
}  // namespace

void SetLayout(RenderState& r, int32_t skinType, bool autoSeparate, int32_t player) {
    int base1, base2;
    // Separated fields start at 15 and 429 with the 256 pixels of the background area, 173 to 429,
    // between them. Otherwise the fields sit at 0 and 173 and the area follows at 331. Player
    // value 3 gets the second form even with autoSeparate set.
    if (autoSeparate && player != 3) {
        base1 = 15, base2 = 429;
        r.field1PX = 15, r.field2PX = 429, r.progressX = 0, r.bgaX = 173, r.panelWidth = 587;
    } else {
        base1 = 0, base2 = 173;
        r.field1PX = 0, r.field2PX = 173, r.progressX = 158, r.bgaX = 331, r.panelWidth = 331;
    }
    auto& x = r.laneX;
    const bool right1 = (skinType & 1) != 0;  // 1P scratch on the right
    const bool left2 = (skinType & 2) != 0;   // 2P scratch on the left
    if (right1)
        x[9] = int16_t(base1 + 1), x[10] = int16_t(base1 + 20), x[17] = int16_t(base1 + 125);
    else
        x[9] = int16_t(base1 + 34), x[10] = int16_t(base1 + 53), x[17] = int16_t(base1 + 1);
    if (left2)
        x[18] = int16_t(base2 + 34), x[19] = int16_t(base2 + 53), x[26] = int16_t(base2 + 1);
    else
        x[18] = int16_t(base2 + 1), x[19] = int16_t(base2 + 20), x[26] = int16_t(base2 + 125);
    r.judgeLineY = 220;
    // The other lanes repeat the first two at a pitch of 35, so those must be set by now. With
    // base1 0 and the scratch on the left, lanes 9, 11, 13 and 15 land at 34, 69, 104 and 139, and
    // lanes 10, 12 and 14 at 53, 88 and 123.
    for (int side = 0; side < 2; ++side) {
        const int k1 = side == 0 ? 9 : 18;
        x[size_t(k1 + 2)] = int16_t(x[size_t(k1)] + 35);
        x[size_t(k1 + 3)] = int16_t(x[size_t(k1 + 1)] + 35);
        x[size_t(k1 + 4)] = int16_t(x[size_t(k1)] + 70);
        x[size_t(k1 + 5)] = int16_t(x[size_t(k1 + 1)] + 70);
        x[size_t(k1 + 6)] = int16_t(x[size_t(k1)] + 105);
    }
    // The spare lanes share the scratch column.
    x[16] = x[17];
    x[25] = x[26];

    for (int lane : {9, 11, 13, 15}) Sprite(r, lane, right1 ? 2 : 3, 233, kWhiteKeyRect);
    for (int lane : {10, 12, 14}) Sprite(r, lane, right1 ? 1 : 2, 227, kBlackKeyRect);
    for (int lane : {18, 20, 22, 24}) Sprite(r, lane, left2 ? 3 : 2, 233, kWhiteKeyRect);
    for (int lane : {19, 21, 23}) Sprite(r, lane, left2 ? 2 : 1, 227, kBlackKeyRect);
    for (int lane : {16, 17, 25, 26}) Sprite(r, lane, 2, 226, kScratchKeyRect);

    if (skinType == 4) {
        // Lanes 14, 15, 17 and 16 share the columns of 19, 20, 21 and 22, so thirteen lanes fill
        // nine columns.
        const int lanes[13] = {9, 10, 11, 12, 13, 19, 20, 21, 22, 14, 15, 17, 16};
        const int xs[13] = {6, 28, 47, 69, 88, 110, 129, 151, 170, 110, 129, 151, 170};
        for (int i = 0; i < 13; ++i) x[size_t(lanes[i])] = int16_t(xs[i]);
        r.bgaX = 331;
        r.panelWidth = 331;
        r.judgeLineY = 204;
        for (int lane : {9, 11, 13, 20, 22, 15, 16}) Sprite(r, lane, 1, 228, kPmsKeyRect);
        for (int lane : {10, 12, 19, 21, 14, 17}) Sprite(r, lane, -1, 210, kPmsKeyRect);
        // These lanes have no key in this layout; DrawKeys skips an empty source rectangle.
        for (int lane : {18, 23, 24, 25, 26}) r.keySprites[size_t(lane)].srcRect = Rect{};
    }
    // Runs last because it needs the final laneX. Every sprite was set anew above, so repeated
    // calls do not add up. An offset of 3 in a lane at 34 gives x 37.
    for (int lane = 9; lane <= 26; ++lane) {
        KeySprite& s = r.keySprites[size_t(lane)];
        s.x = NarrowInt16(int64_t{s.x} + x[size_t(lane)]);
    }
}

void SetLayout(const RenderStates& rs) {
    SetLayout(rs.render, rs.settings.skinType, rs.settings.autoSeparate, rs.chart.player);
}

}  // namespace cvk
