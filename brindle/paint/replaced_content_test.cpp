/*
 * Runs place_replaced_image over a table of fits, positions, hints and natural sizes and compares
 * each placed rectangle with the expected one. The hint callback counts its calls, so each row
 * also checks that the hint is asked for once with a blank or fill fit and not at all otherwise. A
 * failure prints the row's name and does not stop the loop, so one run shows every failing row.
 */
#include <gtest/gtest.h>

#include "brindle/paint/replaced_content.h"

namespace brindle::paint {
namespace {

using background::PaintRect;

TEST(ReplacedContent, object_fit_and_object_position_place_the_image)
{
    struct Case {
        char const* name;
        PaintRect box;
        char const* fit;
        char const* position;
        char const* hint;
        std::pair<float, float> natural;
        PaintRect expected;
    };
    // Lies away from the origin with x and y unequal, so that a result which drops the box's
    // origin or mixes up the axes shows.
    PaintRect const square { 10, 20, 100, 100 };
    // Expected places follow from the free space. For "right 10%", a 30 by 40 image leaves 70 and
    // 60: x is 10 + 70 = 80 and y is 20 + 6 = 26. For cover, 200 by 100 leaves -100 across: x is
    // 10 - 50 = -40.
    Case const cases[] = {
        { "no object-fit stretches the image to the box", square, "", "", "", { 50, 25 }, square },
        { "fill stretches too, trimmed and in any case", square, " \tFILL\n", "", "", { 50, 25 }, square },
        { "an image of no size fills the box", square, "contain", "", "", { 0, 25 }, square },
        { "scale-down keeps a small image at its size, centred", square, "scale-down", "", "", { 40, 20 },
            { 40, 60, 40, 20 } },
        { "scale-down shrinks a large one like contain", square, "scale-down", "", "", { 400, 200 },
            { 10, 45, 100, 50 } },
        { "cover of a wide image overflows sideways, its middle showing", square, "cover", "", "", { 200, 100 },
            { -40, 20, 200, 100 } },
        { "none keeps the natural size", square, "none", "left top", "", { 30, 40 }, { 10, 20, 30, 40 } },
        { "right then 10% of the vertical free space", square, "none", "right 10%", "", { 30, 40 },
            { 80, 26, 30, 40 } },
        { "top alone: centred across, against the top", square, "none", "top", "", { 30, 40 }, { 45, 20, 30, 40 } },
        { "bottom alone: centred across, against the bottom", square, "none", "bottom", "", { 30, 40 },
            { 45, 80, 30, 40 } },
        { "top left reads as left top", square, "none", "top left", "", { 30, 40 }, { 10, 20, 30, 40 } },
        { "pixels, unreadable tokens as 0 and a third token ignored", square, "none", "5px junk 7px", "", { 30, 40 },
            { 15, 20, 30, 40 } },
        { "a number that is not finite reads as 0", square, "none", "1e999px 2e39%", "", { 30, 40 },
            { 10, 20, 30, 40 } },
        { "a slice hint covers at its corner", square, "", "", "xmaxymin slice", { 200, 100 }, { -90, 20, 200, 100 } },
        { "a meet hint contains at its corner", square, "fill", "", "xminymax meet", { 200, 100 },
            { 10, 70, 100, 50 } },
        { "a short hint contains, centred", square, "", "right", "abc", { 200, 100 }, { 10, 45, 100, 50 } },
        { "a declared fit never asks for the hint", square, "contain", "", "xmaxymin slice", { 200, 100 },
            { 10, 45, 100, 50 } },
    };
    for (Case const& c : cases) {
        int asked = 0;
        PaintRect const placed = place_replaced_image(
            c.box, c.fit, c.position,
            [&] {
                ++asked;
                return std::string(c.hint);
            },
            [&] { return c.natural; });
        EXPECT_EQ(placed, c.expected) << c.name;
        std::string const fit = c.fit;
        // Repeats the rule for asking in terms of the rows' own spellings: blank, "FILL" inside
        // white space, or "fill".
        EXPECT_EQ(asked,
            fit.find_first_not_of(" \t\n") == std::string::npos || fit.find("FILL") != std::string::npos
                    || fit == "fill"
                ? 1
                : 0)
            << c.name;
    }
}

}
}
