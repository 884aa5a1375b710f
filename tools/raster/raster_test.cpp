#include <cmath>
#include <limits>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>

#include "tools/raster/raster.h"

namespace raster {
namespace {

using document::PaintOp;
using document::PaintOpKind;

PaintOp fill(document::Rect rect, std::uint32_t color)
{
    PaintOp op;
    op.kind = PaintOpKind::FillRect;
    op.rect = rect;
    op.color = color;
    return op;
}

PaintOp of_kind(PaintOpKind kind, document::Rect rect = {})
{
    PaintOp op;
    op.kind = kind;
    op.rect = rect;
    return op;
}

// The RGBA bytes of a CSS pixel's first device pixel, packed like paint colours.
std::uint32_t at(Picture const& picture, int x, int y)
{
    auto const* p = &picture.rgba[(std::size_t(y) * picture.width + x) * 4];
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t red = 0xFF0000FF;
constexpr std::uint32_t blue = 0xFFFF0000;
constexpr std::uint32_t white = 0xFFFFFFFF;

TEST(Raster, OperationsLandWhereTheyShould)
{
    struct Case {
        char const* name;
        std::vector<PaintOp> items;
        int x;
        int y;
        std::uint32_t expected;
    };
    PaintOp clipped_fill = fill({ 0, 0, 10, 10 }, red);
    clipped_fill.clipped = 1;
    clipped_fill.clip_rect = { 0, 0, 5, 10 };
    PaintOp layer = of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 });
    layer.transform = { 1, 0, 0, 1, 5, 0 };
    PaintOp half = of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 });
    half.opacity = 0.5;
    PaintOp hidden = of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 });
    hidden.hidden = 1;
    PaintOp text = of_kind(PaintOpKind::Text, { 0, 0, 12, 4 });
    text.text = "a b";
    text.color = blue;
    document::set_param_float(text, 0, 0);
    document::set_param_float(text, 1, 3.2f);
    PaintOp rounded = fill({ 0, 0, 10, 10 }, red);
    rounded.radii = { 5, 5, 5, 5, 5, 5, 5, 5 };
    PaintOp stroke = of_kind(PaintOpKind::StrokeRect, { 1, 1, 8, 8 });
    stroke.line_width = 2;
    stroke.color = blue;
    std::vector<Case> const cases {
        { "fill inside", { fill({ 2, 2, 4, 4 }, red) }, 3, 3, red },
        { "fill outside", { fill({ 2, 2, 4, 4 }, red) }, 7, 7, 0 },
        { "own clip rectangle", { clipped_fill }, 7, 5, 0 },
        { "open clip", { of_kind(PaintOpKind::PushClip, { 0, 0, 5, 10 }), fill({ 0, 0, 10, 10 }, red) }, 7, 5, 0 },
        { "clip closed",
            { of_kind(PaintOpKind::PushClip, { 0, 0, 5, 10 }), of_kind(PaintOpKind::PopClip),
                fill({ 0, 0, 10, 10 }, red) },
            7, 5, red },
        // Clips suspended inside a layer stop clipping there.
        { "clip closed inside a layer",
            { of_kind(PaintOpKind::PushClip, { 0, 0, 5, 10 }), of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 }),
                of_kind(PaintOpKind::PopClip), fill({ 0, 0, 10, 10 }, red), of_kind(PaintOpKind::PopLayer) },
            7, 5, red },
        { "layer transform", { layer, fill({ 0, 0, 2, 2 }, red), of_kind(PaintOpKind::PopLayer) }, 6, 1, red },
        { "layer transform ends", { layer, of_kind(PaintOpKind::PopLayer), fill({ 0, 0, 2, 2 }, red) }, 6, 1, 0 },
        { "layer opacity", { half, fill({ 0, 0, 10, 10 }, red), of_kind(PaintOpKind::PopLayer) }, 5, 5, 0x800000FF },
        { "hidden layer", { hidden, fill({ 0, 0, 10, 10 }, red), of_kind(PaintOpKind::PopLayer) }, 5, 5, 0 },
        { "unclosed layer", { half, fill({ 0, 0, 10, 10 }, red) }, 5, 5, 0x800000FF },
        { "unbalanced pops",
            { of_kind(PaintOpKind::PopLayer), of_kind(PaintOpKind::PopClip), of_kind(PaintOpKind::PopFilter),
                fill({ 0, 0, 10, 10 }, red) },
            5, 5, red },
        { "glyph square", { text }, 1, 1, blue },
        { "space", { text }, 5, 1, 0 },
        { "second glyph", { text }, 9, 3, blue },
        { "below the glyphs", { text }, 1, 5, 0 },
        { "rounded corner", { rounded }, 0, 0, 0 },
        { "rounded middle", { rounded }, 5, 5, red },
        { "stroke on its line", { stroke }, 1, 5, blue },
        { "stroke inside", { stroke }, 5, 5, 0 },
        { "not finite", { fill({ 0, std::numeric_limits<float>::quiet_NaN(), 10, 10 }, red) }, 5, 5, 0 },
    };
    for (auto const& c : cases) {
        auto const picture = paint(c.items, { 10, 10, 1, 0 });
        ASSERT_EQ(picture.width, 10) << c.name;
        EXPECT_EQ(at(picture, c.x, c.y), c.expected) << c.name;
    }
}

TEST(Raster, RatioBackgroundFiltersAndShadows)
{
    std::vector<PaintOp> items { fill({ 2, 2, 4, 4 }, red) };
    auto const doubled = paint(items, { 10, 5, 2, white });
    ASSERT_EQ(doubled.width, 20);
    ASSERT_EQ(doubled.height, 10);
    EXPECT_EQ(at(doubled, 4, 4), red);
    EXPECT_EQ(at(doubled, 3, 3), white);
    EXPECT_EQ(at(doubled, 12, 4), white);
    EXPECT_EQ(paint(items, { 3, 3, 0.5, 0 }).width, 2);
    for (Canvas const empty : { Canvas { 0, 10, 1, 0 }, Canvas { 10, 10, 0, 0 }, Canvas { 100000, 10, 1, 0 },
             Canvas { 10, 10, std::numeric_limits<double>::quiet_NaN(), 0 } }) {
        EXPECT_TRUE(paint(items, empty).rgba.empty());
    }

    // An invert filter group turns red into cyan; a blur spreads it past its box.
    PaintOp invert = of_kind(PaintOpKind::PushFilter, { 0, 0, 10, 10 });
    invert.filters = std::make_shared<document::FilterList>(document::FilterList { { document::filter_invert, 1 } });
    auto const inverted
        = paint(std::vector<PaintOp> { invert, fill({ 0, 0, 10, 10 }, red), of_kind(PaintOpKind::PopFilter) },
            { 10, 10, 1, 0 });
    EXPECT_EQ(at(inverted, 5, 5), 0xFFFFFF00);
    PaintOp blur = of_kind(PaintOpKind::PushFilter, { 0, 0, 20, 20 });
    blur.filters = std::make_shared<document::FilterList>(document::FilterList { { document::filter_blur, 2 } });
    auto const blurred = paint(
        std::vector<PaintOp> { blur, fill({ 5, 5, 10, 10 }, red), of_kind(PaintOpKind::PopFilter) }, { 20, 20, 1, 0 });
    EXPECT_GT(at(blurred, 4, 10) >> 24, 0u);
    EXPECT_LT(at(blurred, 4, 10) >> 24, 255u);
    EXPECT_EQ(at(blurred, 10, 10) >> 24, 255u);

    // An outer shadow shows beside its box but not under it.
    PaintOp shadow = of_kind(PaintOpKind::BoxShadow, { 2, 2, 6, 6 });
    shadow.color = blue;
    document::set_param_float(shadow, 4, 3);
    auto const shadowed = paint(std::vector<PaintOp> { shadow }, { 12, 10, 1, 0 });
    EXPECT_EQ(at(shadowed, 9, 4), blue);
    EXPECT_EQ(at(shadowed, 5, 4), 0u);
    shadow.inset = 1;
    auto const inset = paint(std::vector<PaintOp> { shadow }, { 12, 10, 1, 0 });
    EXPECT_EQ(at(inset, 3, 4), blue);
    EXPECT_EQ(at(inset, 6, 4), 0u);
    EXPECT_EQ(at(inset, 9, 4), 0u);
}

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::string_view*>(closure);
    if (bytes->size() < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::copy_n(bytes->data(), length, data);
    bytes->remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
}

TEST(Raster, PngReadsBack)
{
    std::vector<PaintOp> items { fill({ 0, 0, 3, 2 }, 0x80FF0000) };
    auto const png = paint_png(items, { 3, 2, 1, 0 });
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::string_view rest = png;
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_bytes, &rest);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 3);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 2);
    // Premultiplied half-transparent blue.
    auto const pixel = *reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(surface));
    EXPECT_EQ(pixel >> 24, 0x80u);
    EXPECT_EQ(pixel & 0xff, 0x80u);
    cairo_surface_destroy(surface);
    EXPECT_TRUE(encode_png({}).empty());
    EXPECT_TRUE(encode_png({ 2, 2, { 1, 2, 3 } }).empty());
}

// The painter walks the list without recursion; past its group and clip limits deeper
// pushes cost nothing more than their entries.
TEST(Raster, DeepNests)
{
    std::vector<PaintOp> items;
    constexpr int depth = 100'000;
    for (int i = 0; i < depth; ++i) {
        items.push_back(of_kind(i % 2 == 0 ? PaintOpKind::PushLayer : PaintOpKind::PushFilter, { 0, 0, 10, 10 }));
        items.push_back(of_kind(PaintOpKind::PushClip, { 0, 0, 10, 10 }));
    }
    items.push_back(fill({ 0, 0, 10, 10 }, red));
    for (int i = depth - 1; i >= 0; --i) {
        items.push_back(of_kind(PaintOpKind::PopClip));
        items.push_back(of_kind(i % 2 == 0 ? PaintOpKind::PopLayer : PaintOpKind::PopFilter));
    }
    auto const picture = paint(items, { 10, 10, 1, 0 });
    EXPECT_EQ(at(picture, 5, 5), red);
}

}
}
