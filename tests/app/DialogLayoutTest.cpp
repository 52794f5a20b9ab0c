// Placing template controls: plain conversion where everything fits, growth
// that keeps the arrangement where a control needs more room.
#include "DialogLayout.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

// 2 pixels per dialog unit across, 3 down.
int X2(int x) {
    return 2 * x;
}
int Y3(int y) {
    return 3 * y;
}

TEST(DialogLayout, PlainConversionWhenEverythingFits) {
    const std::vector<CLayoutItem> items = {{{10, 20, 30, 8}, 40, 20}, {{45, 20, 10, 8}, 0, 0}};
    const CLayout layout = LayOutDialog(100, 50, items, X2, Y3, {});
    EXPECT_EQ(layout.rects[0], (CPxRect{20, 60, 60, 24}));
    EXPECT_EQ(layout.rects[1], (CPxRect{90, 60, 20, 24}));
    EXPECT_EQ(layout.clientWidth, 200);
    EXPECT_EQ(layout.clientHeight, 150);
}

TEST(DialogLayout, GrowingControlPushesWhatLiesBeyondAndKeepsGaps) {
    // A row: edit, gap, button; below it a wide bar spanning both.
    const std::vector<CLayoutItem> items = {
        {{10, 10, 20, 10}, 0, 0},   // edit: 40 x 30 plainly
        {{35, 10, 10, 10}, 50, 36}, // button needs 50 x 36 instead of 20 x 30
        {{10, 30, 35, 5}, 0, 0},    // bar below both
    };
    const CLayout layout = LayOutDialog(60, 40, items, X2, Y3, {});
    const CPxRect& edit = layout.rects[0];
    const CPxRect& button = layout.rects[1];
    const CPxRect& bar = layout.rects[2];
    EXPECT_EQ(edit, (CPxRect{20, 30, 40, 36})); // same row, so as tall as the button
    EXPECT_EQ(button, (CPxRect{70, 30, 50, 36}));
    EXPECT_EQ(button.x - (edit.x + edit.width), 10); // the gap keeps its plain size
    EXPECT_EQ(bar.y, 30 + 36 + 30);                  // moved down by the growth
    EXPECT_EQ(bar.x + bar.width, button.x + button.width);
    EXPECT_EQ(layout.clientWidth, 120 + 30);
    EXPECT_EQ(layout.clientHeight, 120 + 6);
}

TEST(DialogLayout, GrowthInsideASpanIsSharedByItsSegments) {
    // A wide control over two narrow ones: growing it widens both narrow ones
    // in proportion, so neither is left out.
    const std::vector<CLayoutItem> items = {
        {{0, 0, 40, 5}, 160, 0},
        {{0, 10, 10, 5}, 0, 0},
        {{10, 10, 30, 5}, 0, 0},
    };
    const CLayout layout = LayOutDialog(40, 20, items, X2, Y3, {});
    EXPECT_EQ(layout.rects[0].width, 160);
    EXPECT_EQ(layout.rects[1].width, 40);
    EXPECT_EQ(layout.rects[2].width, 120);
    EXPECT_EQ(layout.rects[2].x, 40);
}

TEST(DialogLayout, GroupBoxMakesRoomForItsTitleAndFrame) {
    const std::vector<CLayoutItem> items = {
        {{10, 10, 50, 30}, 0, 0, true}, // group
        {{12, 12, 20, 10}, 0, 0},       // control 2 units below the top: 6 pixels
    };
    const CLayout layout = LayOutDialog(80, 50, items, X2, Y3, {20, 8, 10});
    const CPxRect& group = layout.rects[0];
    const CPxRect& inside = layout.rects[1];
    EXPECT_GE(inside.y - group.y, 20);
    EXPECT_GE(inside.x - group.x, 10);
    EXPECT_GE(group.y + group.height - (inside.y + inside.height), 8);
    EXPECT_GE(group.x + group.width - (inside.x + inside.width), 10);
    EXPECT_EQ(group.x, 20); // nothing moves before the group
}

} // namespace
} // namespace orvelle
