/*
 * Checks the canvas size rule on the record and on the reset record it emits, since both must show
 * the same size.
 */
#include <gtest/gtest.h>

#include "canvas/canvas_record.h"

namespace canvas {
namespace {

TEST(CanvasRecord, SizeRuleUnderTheBudget)
{
    struct Case {
        int64_t width, height, budget;
        uint32_t expected_width, expected_height;
    };
    // 4096 * 4096 is exactly 16777216, so one pixel less of budget refuses it. 8192 * 8192 fits
    // the last budget but not the cap of a single canvas.
    Case const cases[] = {
        { 300, 150, max_canvas_pixels, 300, 150 },
        { 9000, 10, max_canvas_pixels, 8192, 10 },
        { -5, 10, max_canvas_pixels, 0, 10 },
        { 4096, 4096, max_canvas_pixels, 4096, 4096 },
        { 4096, 4096, max_canvas_pixels - 1, 0, 0 },
        { 8192, 8192, max_canvas_pixels * 4, 0, 0 },
    };
    for (auto const& c : cases) {
        std::vector<DrawRecord> out;
        // The id is 2^33 + 7; only its low 32 bits, 7, may reach the handle.
        auto const record = canvas_context_new(int64_t(1) << 33 | 7, c.width, c.height, c.budget, out);
        EXPECT_EQ(record.handle, 7u);
        EXPECT_EQ(record.width, c.expected_width);
        EXPECT_EQ(record.height, c.expected_height);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], (DrawRecord { DrawKind::Reset, c.expected_width, c.expected_height }));
    }
}

TEST(CanvasRecord, RefusedResizeKeepsTheOldSizeAndResetsTheState)
{
    std::vector<DrawRecord> out;
    auto record = canvas_context_new(1, 100, 100, max_canvas_pixels, out);
    record.state.line_width = 5;
    // 200 * 200 = 40000 pixels exceeds the budget of 1000.
    canvas_resize(record, 1000, 200, 200, out);
    EXPECT_EQ(record.width, 100u);
    EXPECT_EQ(record.state, DrawingState {});
    EXPECT_EQ(out.size(), 2u);
}

}
}
