#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "computed_style/value_texts.h"

namespace computed_style {
namespace {

TEST(ComputedStyleValueTexts, IntegersAndAlignment)
{
    struct IntCase {
        int32_t value;
        std::string_view text;
    };
    IntCase const integers[] = {
        { 0, "0" },
        { -7, "-7" },
        { 9, "9" },
        { 10, "10" },
        { 1000000, "1000000" },
        { 2147483647, "2147483647" },
        { std::numeric_limits<int32_t>::min(), "-2147483648" },
    };
    for (auto const& c : integers) {
        EXPECT_EQ(int_to_text(c.value), c.text);
    }
    struct AlignCase {
        uint32_t value;
        std::string_view text;
    };
    AlignCase const alignments[] = {
        { 3, "baseline" },
        { 0x203, "last baseline" },
        { 0xA04, "safe center" },
        { 0x404, "unsafe center" },
        { 0, "auto" },
        { 10, "flex-end" },
        { 11, "" },
        { 0x80B, "" },
    };
    for (auto const& c : alignments) {
        EXPECT_EQ(alignment_to_text(c.value), c.text) << c.value;
    }
    EXPECT_EQ(trimmed_or_default(std::nullopt, "auto"), "auto");
    EXPECT_EQ(trimmed_or_default("", "auto"), "auto");
    EXPECT_EQ(trimmed_or_default(" \t\n ", "auto"), "auto");
    EXPECT_EQ(trimmed_or_default("  pan-y ", "auto"), "pan-y");
}

TEST(ComputedStyleValueTexts, LengthsColoursAndRadii)
{
    auto length = [](LengthUnit unit, float value) { return SnapshotLength { unit, 0, value, false }; };
    LengthContext const context { 16, 20, 300, 200 };
    struct LengthCase {
        SnapshotLength length;
        std::string_view text;
    };
    LengthCase const lengths[] = {
        { SnapshotLength { LengthUnit::Px, 3, 5, true }, "auto" },
        { length(LengthUnit::Em, 12.5f), "200px" },
        { length(LengthUnit::Pt, 1), "1.333px" },
        { length(LengthUnit::Pt, 3), "4px" },
        // rem, viewport, absolute and font-relative units all become pixels.
        { length(LengthUnit::Rem, 2), "40px" },
        { length(LengthUnit::Vw, 10), "30px" },
        { length(LengthUnit::Vh, 10), "20px" },
        { length(LengthUnit::Vmin, 1.5f), "3px" },
        { length(LengthUnit::Vmax, 1), "3px" },
        { length(LengthUnit::In, 1), "96px" },
        { length(LengthUnit::Cm, 2.54f), "96px" },
        { length(LengthUnit::Mm, 10), "37.795px" },
        { length(LengthUnit::Pc, 1), "16px" },
        { length(LengthUnit::Ex, 2), "16px" },
        { length(LengthUnit::Ch, 1), "8px" },
        { length(LengthUnit::Percent, 50), "50%" },
        { length(LengthUnit::Px, 0.1f), "0.1px" },
        { length(LengthUnit::None, 7), "7px" },
        { length(LengthUnit::Calc, 15), "15px" },
        { length(LengthUnit::Px, NAN), "0px" },
        { length(LengthUnit::Percent, NAN), "0%" },
        { length(LengthUnit::Vw, INFINITY), "0px" },
    };
    for (auto const& c : lengths) {
        EXPECT_EQ(length_to_text(c.length, context, "auto"), c.text) << c.text;
    }
    struct ColorCase {
        uint8_t alpha;
        std::string_view text;
    };
    ColorCase const colors[] = {
        { 255, "rgb(10, 20, 30)" },
        { 128, "rgba(10, 20, 30, 0.5)" },
        { 127, "rgba(10, 20, 30, 0.498)" },
        { 51, "rgba(10, 20, 30, 0.2)" },
        { 0, "rgba(10, 20, 30, 0)" },
        { 254, "rgba(10, 20, 30, 0.996)" },
    };
    for (auto const& c : colors) {
        EXPECT_EQ(color_to_text(SnapshotColor { 0, 10, 20, 30, c.alpha }), c.text);
    }
    EXPECT_EQ(radius_to_text(length(LengthUnit::Px, 4), length(LengthUnit::Px, 4), context), "4px");
    EXPECT_EQ(radius_to_text(length(LengthUnit::Px, 4), length(LengthUnit::Percent, 50), context), "4px 50%");
    SnapshotLength const keyword { LengthUnit::None, 1, 0, true };
    EXPECT_EQ(radius_to_text(keyword, keyword, context), "0px");
}

}
}
