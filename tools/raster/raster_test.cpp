/*
 * Checks the two painters by painting tiny pictures, 40 pixels wide at most, and reading single
 * pixels back. The operation tests build lists with `fill` and `of_kind` and run them through
 * `paint`; the canvas tests build records with `canvas_rect` and run them through `paint_canvas`.
 * Both read the result with `at`, whose packed colours match those the operations are given. Most
 * checks sit in tables of named cases, so a failure prints the sentence that describes it. The
 * last tests feed very long lists, where a painter that recursed per entry would exhaust its
 * stack.
 */
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>

#include "tools/raster/canvas_raster.h"
#include "tools/raster/raster.h"

namespace raster {
namespace {

using document::PaintOp;
using document::PaintOpKind;

// Fields not set here keep the defaults of PaintOp; tests that need a clip or rounded corners set
// them on the returned copy.
PaintOp fill(document::Rect rect, std::uint32_t color)
{
    PaintOp op;
    op.kind = PaintOpKind::FillRect;
    op.rect = rect;
    op.color = color;
    return op;
}

// The rectangle may be left out for pops, which close the latest push and need no area of their
// own.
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
    // The coordinates index the picture's own rows, so they count device pixels: at a ratio of 2,
    // the corner of a box at CSS 2, 2 is read at 4, 4. The point must lie inside a picture that is
    // not empty.
    auto const* p = &picture.rgba[(std::size_t(y) * picture.width + x) * 4];
    // Each byte is widened before its shift, since 0xFF shifted by 24 does not fit a signed int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Written as hex the bytes read alpha, blue, green, red, so the last two digits are red and the
// first two are alpha.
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
    // The fill reaches x 10 but its clip stops at x 5, so pixel 7, 5 tells whether the operation's
    // own clip is applied.
    PaintOp clipped_fill = fill({ 0, 0, 10, 10 }, red);
    clipped_fill.clipped = 1;
    clipped_fill.clip_rect = { 0, 0, 5, 10 };
    PaintOp layer = of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 });
    // The fifth number moves the layer right by 5: a fill over x 0 to 2 lands on 5 to 7 and
    // colours pixel 6, 1. After the pop the same fill stays at 0 to 2 and leaves that pixel empty.
    layer.transform = { 1, 0, 0, 1, 5, 0 };
    PaintOp half = of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 });
    // Half of 255 rounds to an alpha of 0x80. The red byte stays 0xFF because pictures are not
    // premultiplied, which gives 0x800000FF.
    half.opacity = 0.5;
    PaintOp flattened = of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 });
    // With all four scale terms zero the matrix has no inverse. Two cases use it: the layer's
    // content must vanish, and a fill after the pop must still draw, so the failure may not
    // outlive the layer.
    flattened.transform = { 0, 0, 0, 0, 5, 5 };
    PaintOp hidden = of_kind(PaintOpKind::PushLayer, { 0, 0, 10, 10 });
    hidden.hidden = 1;
    // The box height of 4 is the em, so the three code points take x 0 to 4, 4 to 8 (the space)
    // and 8 to 12. The baseline at 3.2 is 0.8 em down, which puts the squares at y 0 to 4; pixel
    // 1, 5 lies below them.
    PaintOp text = of_kind(PaintOpKind::Text, { 0, 0, 12, 4 });
    text.text = "a b";
    text.color = blue;
    document::set_param_float(text, 0, 0);
    document::set_param_float(text, 1, 3.2f);
    PaintOp rounded = fill({ 0, 0, 10, 10 }, red);
    // Radii of 5 turn the 10 pixel box into a circle around 5, 5. Even the inner corner of pixel
    // 0, 0 is about 5.7 away from that centre, so the pixel is not touched and can be compared
    // with exactly 0.
    rounded.radii = { 5, 5, 5, 5, 5, 5, 5, 5 };
    PaintOp stroke = of_kind(PaintOpKind::StrokeRect, { 1, 1, 8, 8 });
    stroke.line_width = 2;
    stroke.color = blue;
    // Lists need not be balanced or finite: a layer still open at the end is composited with its
    // opacity, a pop with nothing to close is ignored, and a fill with a NaN coordinate is
    // skipped.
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
        { "a layer scaled to nothing draws nothing",
            { flattened, fill({ 0, 0, 10, 10 }, red), of_kind(PaintOpKind::PopLayer) }, 5, 5, 0 },
        { "and what follows it draws",
            { flattened, fill({ 0, 0, 10, 10 }, red), of_kind(PaintOpKind::PopLayer), fill({ 0, 0, 10, 10 }, blue) }, 5,
            5, blue },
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
        // Stops the test before `at` indexes a picture that has no pixels.
        ASSERT_EQ(picture.width, 10) << c.name;
        EXPECT_EQ(at(picture, c.x, c.y), c.expected) << c.name;
    }
}

// SVG paths painted by their gradients (the paint words: kind, then seven geometry values),
// padded past their ends; a gradient that cannot be drawn paints nothing.
TEST(Raster, PathGradients)
{
    // Builds a 20 by 20 square whose fill or stroke, chosen by `stroke`, takes the paint words and
    // stops. The other side keeps its defaults, so each case sees one paint at a time.
    auto square = [](std::array<std::uint32_t, 8> words, std::vector<document::ColorStop> stops, bool stroke) {
        auto record = std::make_shared<document::PathRecord>();
        record->verbs = { document::path_move_to, document::path_line_to, document::path_line_to,
            document::path_line_to, document::path_close };
        // One pair for the move and one for each line; the close takes none, so five verbs go with
        // eight numbers.
        record->points = { 0, 0, 20, 0, 20, 20, 0, 20 };
        (stroke ? record->stroke : record->fill) = 1;
        (stroke ? record->stroke_paint : record->fill_paint) = words;
        (stroke ? record->stroke_stops : record->fill_stops) = std::move(stops);
        // The pen is centred on the outline, so the right edge at x 20 is painted from x 18. Pixel
        // 19, 10 shows the stroke and 10, 10 stays empty.
        record->stroke_width = 4;
        // Green appears in none of the gradients, so it reveals a fallback to the solid colour. It
        // is expected just where the paint words are all zero; a gradient that cannot be drawn
        // must give 0, not green.
        record->fill_color = record->stroke_color = 0xFF00FF00;
        PaintOp op = of_kind(PaintOpKind::Path, { 0, 0, 20, 20 });
        op.path = record;
        return op;
    };
    // Paint words hold their geometry as the raw bits of floats, so the values are reinterpreted,
    // not converted.
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<document::ColorStop> const red_to_blue { { 0, red }, { 1, blue } };
    // The line runs from 5, 0 to 15, 0, which leaves x 2 before its start and x 17 past its end to
    // test the padding.
    std::array<std::uint32_t, 8> const across { 1, bits(5), bits(0), bits(15), bits(0), bits(0.5f), bits(0.5f),
        bits(0.5f) };
    // The fifth geometry value is the radius and the last two are the focal point. `focal` moves
    // that point from y 10 to y 4, so red follows it to pixel 10, 4; `flat` sets the radius to 0
    // and so paints nothing.
    std::array<std::uint32_t, 8> const round { 2, bits(10), bits(10), bits(1), bits(0), bits(10), bits(10), bits(10) };
    std::array<std::uint32_t, 8> const focal { 2, bits(10), bits(10), bits(1), bits(0), bits(10), bits(10), bits(4) };
    std::array<std::uint32_t, 8> const flat { 2, bits(10), bits(10), bits(1), bits(0), bits(0), bits(10), bits(10) };
    std::array<std::uint32_t, 8> const broken { 1, bits(nan), bits(0), bits(15), bits(0), 0, 0, 0 };
    struct Case {
        char const* name;
        PaintOp op;
        int x;
        int y;
        std::uint32_t expected;
    };
    // The second offset lies before the first and is raised to it, giving a hard edge from red to
    // blue at 0.5, which is x 10. Pixel 12 is therefore blue; sorting the stops instead would make
    // it red.
    std::vector<document::ColorStop> const backwards { { 0.5f, red }, { 0.2f, blue } };
    Case const cases[] = {
        { "linear, padded before its start", square(across, red_to_blue, false), 2, 10, red },
        { "linear, padded after its end", square(across, red_to_blue, false), 17, 10, blue },
        { "linear midway", square(across, red_to_blue, false), 10, 10, 0xFF800080 },
        { "radial centre", square(round, red_to_blue, false), 10, 10, red },
        { "radial, padded outside its radius", square(round, red_to_blue, false), 0, 0, blue },
        { "radial from a focal point above the centre", square(focal, red_to_blue, false), 10, 4, red },
        { "a stop never goes back", square(across, backwards, false), 12, 10, blue },
        { "stroke by its gradient", square(across, red_to_blue, true), 19, 10, blue },
        { "stroke inside", square(across, red_to_blue, true), 10, 10, 0 },
        { "no radius paints nothing", square(flat, red_to_blue, false), 10, 10, 0 },
        { "geometry not finite", square(broken, red_to_blue, false), 10, 10, 0 },
        { "no stops", square(across, {}, false), 10, 10, 0 },
        { "a colour without paint words", square({}, red_to_blue, false), 10, 10, 0xFF00FF00 },
    };
    for (auto const& c : cases) {
        std::vector<PaintOp> const items { c.op };
        auto const picture = paint(items, { 20, 20, 1, 0 });
        std::uint32_t const got = at(picture, c.x, c.y);
        // Channels are compared one by one because a small difference in a packed value could
        // carry into its neighbour. At x 10 the pixel centre is 10.5, or 0.55 along the line,
        // giving red near 115 and blue near 140 against an expected 128.
        for (int shift = 0; shift < 32; shift += 8) {
            // Pixel centres lie half a pixel off the sampled points.
            EXPECT_NEAR(double((got >> shift) & 0xFF), double((c.expected >> shift) & 0xFF), 24) << c.name;
        }
    }
}

TEST(Raster, RatioBackgroundFiltersAndShadows)
{
    std::vector<PaintOp> items { fill({ 2, 2, 4, 4 }, red) };
    // At a ratio of 2 the box from CSS 2 to 6 covers device pixels 4 to 11. Pixel 4, 4 is its
    // first, while 3, 3 and 12, 4 just miss it and show the background.
    auto const doubled = paint(items, { 10, 5, 2, white });
    ASSERT_EQ(doubled.width, 20);
    ASSERT_EQ(doubled.height, 10);
    EXPECT_EQ(at(doubled, 4, 4), red);
    EXPECT_EQ(at(doubled, 3, 3), white);
    EXPECT_EQ(at(doubled, 12, 4), white);
    // 3 times 0.5 is 1.5, which rounds up to 2.
    EXPECT_EQ(paint(items, { 3, 3, 0.5, 0 }).width, 2);
    // One canvas for each way to an empty picture: no width, no ratio, a width above the limit and
    // a NaN ratio. NaN fails every ordered comparison, so a plain test for "zero or less" would
    // let it through.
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
    // Alpha is not inverted, so the group stays opaque.
    EXPECT_EQ(at(inverted, 5, 5), 0xFFFFFF00);
    PaintOp blur = of_kind(PaintOpKind::PushFilter, { 0, 0, 20, 20 });
    // The box covers 5 to 15. Pixel 4 lies just outside it and must be partly covered, while the
    // middle is far enough from the edges to stay fully opaque.
    blur.filters = std::make_shared<document::FilterList>(document::FilterList { { document::filter_blur, 2 } });
    auto const blurred = paint(
        std::vector<PaintOp> { blur, fill({ 5, 5, 10, 10 }, red), of_kind(PaintOpKind::PopFilter) }, { 20, 20, 1, 0 });
    EXPECT_GT(at(blurred, 4, 10) >> 24, 0u);
    EXPECT_LT(at(blurred, 4, 10) >> 24, 255u);
    EXPECT_EQ(at(blurred, 10, 10) >> 24, 255u);

    // An outer shadow shows beside its box but not under it.
    PaintOp shadow = of_kind(PaintOpKind::BoxShadow, { 2, 2, 6, 6 });
    shadow.color = blue;
    // This moves the shadow 3 to the right, from x 2 to 8 to x 5 to 11. Pixel 9 is beyond the box
    // and blue; pixel 5 is under both shadow and box and stays empty, even though no box is
    // painted there.
    document::set_param_float(shadow, 4, 3);
    auto const shadowed = paint(std::vector<PaintOp> { shadow }, { 12, 10, 1, 0 });
    EXPECT_EQ(at(shadowed, 9, 4), blue);
    EXPECT_EQ(at(shadowed, 5, 4), 0u);
    // Inset, the same offset moves the unshaded hole to x 5 to 11, leaving a blue band at x 2 to 5
    // inside the box. Pixel 6 is in the hole and pixel 9 is outside the box, where an inset shadow
    // never draws.
    shadow.inset = 1;
    auto const inset = paint(std::vector<PaintOp> { shadow }, { 12, 10, 1, 0 });
    EXPECT_EQ(at(inset, 3, 4), blue);
    EXPECT_EQ(at(inset, 6, 4), 0u);
    EXPECT_EQ(at(inset, 9, 4), 0u);
}

// Feeds cairo's PNG reader from memory. The closure is a string_view that shrinks from the front
// with each call, so its start is the read position; the bytes it views must outlive the reading.
cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::string_view*>(closure);
    // Cairo expects the full length or an error, so a request past the end fails without copying a
    // part.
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
    // The eight byte PNG signature starts with a byte that is not a letter, so the name begins at
    // index 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::string_view rest = png;
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_bytes, &rest);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 3);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 2);
    // Premultiplied half-transparent blue.
    auto const pixel = *reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(surface));
    // Cairo keeps a pixel as one native 32-bit word with alpha on top and blue lowest, unlike
    // `at`. Blue 0xFF times an alpha of 0x80 is stored as 0x80.
    EXPECT_EQ(pixel >> 24, 0x80u);
    EXPECT_EQ(pixel & 0xff, 0x80u);
    cairo_surface_destroy(surface);
    EXPECT_TRUE(encode_png({}).empty());
    // A 2 by 2 picture needs 16 bytes; with 3 it must be refused, not read past its end.
    EXPECT_TRUE(encode_png({ 2, 2, { 1, 2, 3 } }).empty());
}

// As the cases use them, kind 1 fills the path, 2 strokes it, 3 clears it, 4 draws text and 6
// writes pixels, while a default record resets the canvas.
CanvasRecord canvas_rect(std::uint8_t kind, float x, float y, float w, float h, std::uint32_t colour = red)
{
    CanvasRecord r;
    r.kind = kind;
    r.path = { { 0, 1, 1, 1, 4 }, { x, y, x + w, y, x + w, y + h, x, y + h } };
    r.colour = colour;
    return r;
}

std::shared_ptr<std::vector<CanvasClipEntry> const> canvas_clip(float x, float y, float w, float h)
{
    return std::make_shared<std::vector<CanvasClipEntry>>(
        std::vector<CanvasClipEntry> { { canvas_rect(1, x, y, w, h).path, false } });
}

// Each case paints a 40 by 40 canvas and looks at one pixel (alpha within 2, colours
// within 2 where the pixel is not transparent).
TEST(CanvasRaster, RecordsLandAsTheCanvasDrawsThem)
{
    struct Case {
        char const* name;
        std::vector<CanvasRecord> records;
        int x;
        int y;
        std::uint32_t expected;
    };
    CanvasRecord hole = canvas_rect(1, 0, 0, 40, 40);
    // The inner square turns the same way as the outer one, so its middle has a winding of 2. A
    // nonzero rule would fill it; even-odd leaves it empty.
    hole.path.verbs.insert(hole.path.verbs.end(), { 0, 1, 1, 1, 4 });
    hole.path.points.insert(hole.path.points.end(), { 10, 10, 30, 10, 30, 30, 10, 30 });
    hole.even_odd = true;
    CanvasRecord clipped = canvas_rect(1, 0, 0, 40, 40);
    clipped.clips = canvas_clip(0, 0, 20, 40);
    CanvasRecord two_clips = clipped;
    // The clip list is copied because records share it as const, and `clipped` must keep its
    // single entry. The added clip ends at y 10, so pixel 10, 20 passes the first entry and fails
    // the second.
    auto both = std::make_shared<std::vector<CanvasClipEntry>>(*clipped.clips);
    both->push_back({ canvas_rect(1, 0, 0, 40, 10).path, false });
    two_clips.clips = both;
    // A vertical line at x 20 under a horizontal scale of 3: the pen is 6 wide in pixels.
    CanvasRecord stroke;
    stroke.kind = 2;
    stroke.path = { { 0, 1 }, { 20, 0, 20, 40 } };
    // The matrix widens the pen but does not move the path, whose points are already in canvas
    // pixels. The stroke covers x 17 to 23, so 22 is blue and 24 is empty; a scaled path would lie
    // at x 60, off the canvas.
    stroke.matrix = { 3, 0, 0, 1, 0, 0 };
    stroke.line_width = 2;
    stroke.colour = blue;
    CanvasRecord gradient = canvas_rect(1, 0, 0, 40, 40);
    gradient.paint = 1;
    gradient.paint_values = { 10, 0, 20, 0, 0, 0 };
    gradient.stops = { { 0, red }, { 1, blue } };
    CanvasRecord moved_gradient = gradient;
    // The gradient now runs from x 40 to 50 while the rectangle stays in place. Pixel 25 is before
    // its start and red, where the unmoved gradient would be blue.
    moved_gradient.matrix = { 1, 0, 0, 1, 30, 0 };
    CanvasRecord text;
    text.kind = 4;
    // The lookup passed to `paint_canvas` gives font 7 an em of 10. The glyphs then start at x 5,
    // 15 (the space) and 25 and cover y 12 to 22, so row 22 is the first below them.
    text.font = 7;
    text.text = "a b";
    text.text_x = 5;
    text.text_y = 20;
    CanvasRecord squeezed = text;
    // The shift is scaled too: -10 times 0.5 moves the start from x 5 to 0, and the first glyph
    // covers 0 to 5. An unscaled shift would put it at -5 to 0 and leave pixel 1 empty.
    squeezed.text_scale = 0.5f;
    squeezed.text_shift = -10;
    CanvasRecord half = canvas_rect(1, 0, 0, 40, 40, blue);
    half.alpha = 0.5f;
    CanvasRecord source_in = canvas_rect(1, 20, 0, 20, 40, blue);
    // Source-in also affects pixels outside the new shape: the red at x 0 to 20 is erased because
    // the source does not cover it.
    source_in.composite = 1;
    CanvasRecord shadowed = canvas_rect(1, 0, 0, 10, 10);
    shadowed.shadow_colour = blue;
    shadowed.shadow_x = 20;
    shadowed.shadow_y = 20;
    CanvasRecord pixels;
    pixels.kind = 6;
    pixels.pixel_width = 1;
    pixels.pixel_height = 1;
    pixels.pixels = std::make_shared<std::string const>(std::string("\x10\x20\x30\x40", 4));
    // Fractions are dropped, so 5.9 and 6.2 land on pixel 5, 6. The low alpha below must have no
    // effect, as the bytes replace what is there.
    pixels.destination = { 5.9f, 6.2f, 0, 0 };
    pixels.alpha = 0.1f;
    CanvasRecord singular = canvas_rect(1, 0, 0, 40, 40);
    // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse although no term of the 2 by 2
    // part is zero.
    singular.matrix = { 1, 2, 2, 4, 0, 0 };
    CanvasRecord broken = canvas_rect(1, 0, 0, 40, 40);
    // This spoils the second point, so the path ends after its first move and encloses nothing.
    broken.path.points[2] = std::numeric_limits<float>::quiet_NaN();
    CanvasRecord conic = canvas_rect(1, 0, 0, 40, 40);
    conic.paint = 3;
    // The angle comes first, then the centre at 20, 20. With y pointing down, the first half turn
    // clockwise sweeps the lower half, so pixel 20, 35 is red and 20, 5, three quarters round, is
    // blue.
    conic.paint_values = { 0, 20, 20, 0, 0, 0 };
    conic.stops = { { 0, red }, { 0.5f, red }, { 0.5f, blue }, { 1, blue } };

    Case const cases[] = {
        { "a fill covers its path", { canvas_rect(1, 10, 10, 20, 20) }, 15, 15, red },
        { "and nothing else", { canvas_rect(1, 10, 10, 20, 20) }, 5, 5, 0 },
        { "an even-odd hole stays empty", { hole }, 20, 20, 0 },
        { "the even-odd ring is filled", { hole }, 5, 20, red },
        { "a clip hides what lies outside it", { clipped }, 30, 20, 0 },
        { "inside the clip the fill shows", { clipped }, 10, 20, red },
        { "clip entries intersect", { two_clips }, 10, 20, 0 },
        { "a clear record clears its path", { canvas_rect(1, 0, 0, 40, 40), canvas_rect(3, 0, 0, 20, 40) }, 10, 10, 0 },
        { "a reset clears the canvas", { canvas_rect(1, 0, 0, 40, 40), CanvasRecord {} }, 30, 30, 0 },
        { "the pen is in the record's user space", { stroke }, 22, 20, blue },
        { "and ends where the scaled pen does", { stroke }, 24, 20, 0 },
        { "a gradient pads before its first stop", { gradient }, 5, 5, red },
        { "and pads past its last", { gradient }, 30, 5, blue },
        { "its geometry follows the record's transform", { moved_gradient }, 25, 5, red },
        { "a glyph is an em square from 0.8 em above the baseline", { text }, 6, 13, 0xff000000 },
        { "which ends at 0.2 em below it", { text }, 6, 22, 0 },
        { "white space draws nothing", { text }, 20, 15, 0 },
        { "the third glyph sits two ems along", { text }, 30, 15, 0xff000000 },
        { "a squeezed run is scaled and shifted by its scaled shift", { squeezed }, 1, 15, 0xff000000 },
        { "and its glyphs are half as wide", { squeezed }, 6, 15, 0 },
        { "global alpha scales the shape", { half }, 20, 20, 0x80ff0000 },
        { "source-in keeps only what both cover", { canvas_rect(1, 0, 0, 40, 40), source_in }, 10, 10, 0 },
        { "where both cover, the source shows", { canvas_rect(1, 0, 0, 40, 40), source_in }, 30, 10, blue },
        { "a shadow lands at its device offset", { shadowed }, 25, 25, blue },
        { "the shape stays above its shadow", { shadowed }, 5, 5, red },
        { "pixels land at whole-pixel offsets, ignoring alpha", { pixels }, 5, 6, 0x40302010 },
        { "a transform that cannot be inverted draws nothing", { singular }, 20, 20, 0 },
        { "a path with a NaN draws nothing past it", { broken }, 20, 20, 0 },
        { "a conic gradient turns clockwise from its start angle", { conic }, 20, 35, red },
        { "and reaches its later stops past half a turn", { conic }, 20, 5, blue },
    };
    auto const fonts = [](std::uint32_t font) { return font == 7 ? 10.0f : 0.0f; };
    for (auto const& c : cases) {
        auto const picture = paint_canvas(c.records, 40, 40, fonts);
        ASSERT_EQ(picture.width, 40) << c.name;
        std::uint32_t const got = at(picture, c.x, c.y);
        for (int shift = 0; shift < 32; shift += 8) {
            // A fully transparent pixel has no meaningful colour once it is not premultiplied, so
            // its alpha alone is compared.
            if (shift < 24 && (c.expected >> 24) == 0) {
                continue;
            }
            int const a = int((got >> shift) & 0xff);
            int const b = int((c.expected >> shift) & 0xff);
            EXPECT_NEAR(a, b, 2) << c.name << ": " << std::hex << got;
        }
    }
    EXPECT_EQ(paint_canvas({}, 0, 10, fonts).width, 0);
    EXPECT_EQ(paint_canvas({}, 16385, 1, fonts).width, 0);
}

// A long clip list and a long path are walked without recursion.
TEST(CanvasRaster, LongClipListsAndPaths)
{
    CanvasRecord r = canvas_rect(1, 0, 0, 10, 10);
    // The entries copy the path while it is still a plain rectangle; filling the list after the
    // loop below would copy a million lines into each entry. As the clips are all equal, their
    // intersection still holds the whole square.
    auto clips = std::make_shared<std::vector<CanvasClipEntry>>(1'000'000, CanvasClipEntry { r.path, false });
    r.clips = clips;
    for (int i = 0; i < 1'000'000; ++i) {
        r.path.verbs.push_back(1);
        // Every added line goes to the same corner, so the path grows without gaining area and the
        // fill does not change.
        r.path.points.insert(r.path.points.end(), { 0, 10 });
    }
    auto const picture = paint_canvas(std::vector<CanvasRecord> { r }, 10, 10, {});
    EXPECT_EQ(at(picture, 5, 5), red);
}

// The painter walks the list without recursion; past its group and clip limits deeper
// pushes cost nothing more than their entries.
TEST(Raster, DeepNests)
{
    std::vector<PaintOp> items;
    constexpr int depth = 100'000;
    for (int i = 0; i < depth; ++i) {
        // The filter groups get no filter list and the layers no opacity, so none of the nested
        // groups should alter the fill.
        items.push_back(of_kind(i % 2 == 0 ? PaintOpKind::PushLayer : PaintOpKind::PushFilter, { 0, 0, 10, 10 }));
        items.push_back(of_kind(PaintOpKind::PushClip, { 0, 0, 10, 10 }));
    }
    items.push_back(fill({ 0, 0, 10, 10 }, red));
    // Pops run in reverse, the clip before its group, so each closes the push it belongs to.
    // Pushes beyond the limits still need their pops matched, or later ones would close the wrong
    // entry.
    for (int i = depth - 1; i >= 0; --i) {
        items.push_back(of_kind(PaintOpKind::PopClip));
        items.push_back(of_kind(i % 2 == 0 ? PaintOpKind::PopLayer : PaintOpKind::PopFilter));
    }
    auto const picture = paint(items, { 10, 10, 1, 0 });
    EXPECT_EQ(at(picture, 5, 5), red);
}

}
}
