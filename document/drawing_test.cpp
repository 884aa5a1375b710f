/*
 * Calls the widget container's drawing methods directly, with no page or layout, and compares the
 * display list they leave behind. A small fixture pairs a container with a fake messenger, whose
 * fixed text metrics make the expected positions exact. Operations pile up in the container until
 * the list is taken, which empties it, so the point at which a test takes the list decides which
 * calls its next check covers. The border tests do the same for each style, and the marker labels
 * and dash fitting are also called as plain functions.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/computed_style.h"
#include "brindle/element/computed_values.h"
#include "document/border_drawing.h"
#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"

namespace document {
namespace {

using testing::FakeMessenger;
namespace bg = brindle::background;

// A fresh container with its own messenger, so that clips, cached subtrees and flags from one case
// cannot reach the next.
struct Widget {
    Widget()
    {
        auto [m, c] = FakeMessenger::make();
        messenger = m;
        container = std::make_unique<WidgetContainer>(c);
    }
    // Drains the list: a second call, or a call to kinds() after this one, sees only what was
    // drawn in between.
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (auto const& op : container->take_display_list()) {
            out.push_back(paint_op_text(op));
        }
        return out;
    }
    std::vector<PaintOpKind> kinds()
    {
        std::vector<PaintOpKind> out;
        for (auto const& op : container->take_display_list()) {
            out.push_back(op.kind);
        }
        return out;
    }
    // Creates a font that differs from the plain serif one only in the arguments given, and
    // returns the handle that draw_text expects. The defaults mean no spacing and no decoration.
    std::uint64_t font(float size, float letter = 0, float word = 0, std::uint32_t lines = 0)
    {
        brindle::document::FontKey key;
        key.family = "serif";
        key.size = size;
        key.letter_spacing = letter;
        key.word_spacing = word;
        key.decoration_line = lines;
        return container->create_font(key).handle;
    }
    // Declared before the container, so it is destroyed after it.
    std::shared_ptr<FakeMessenger> messenger;
    std::unique_ptr<WidgetContainer> container;
};

brindle::web_color::WebColor const black { 0, 0, 0, 255 };

TEST(Drawing, TextSpacingDrawsPieceByPiece)
{
    Widget widget;
    auto plain = widget.font(10);
    // The box passed in has width 0, yet the operation is 20 wide: the width is measured from the
    // text, 10 for each character at size 10. The baseline is 8, which is 0.8 of the size. The two
    // calls that follow, with empty text and with a handle no font was created for, draw nothing,
    // so one operation is expected from three calls.
    widget.container->draw_text(0, "ab", plain, black, { 5, 0, 0, 10 });
    widget.container->draw_text(0, "", plain, black, { 5, 0, 0, 10 });
    widget.container->draw_text(0, "ab", 999, black, { 5, 0, 0, 10 });
    EXPECT_EQ(
        widget.texts(), (std::vector<std::string> { "Text text=\"ab\" rect=5,0,20,10 font=1 p=5,8,0,0,0,0,0,0" }));
    // Spacing of 2 widens each 10 px letter to 12, so "b" starts at 12. Each letter becomes an
    // operation of its own. The font number stays 1 as for the plain font, because the two keys
    // differ in spacing alone.
    auto letters = widget.font(10, 2);
    widget.container->draw_text(0, "ab", letters, black, { 0, 0, 0, 10 });
    EXPECT_EQ(widget.texts(),
        (std::vector<std::string> { "Text text=\"a\" rect=0,0,12,10 font=1 p=0,8,0,0,0,0,0,0",
            "Text text=\"b\" rect=12,0,12,10 font=1 p=12,8,0,0,0,0,0,0" }));
    auto words = widget.font(10, 0, 4);
    // The bytes C2 A0 are a no-break space, which takes word spacing too: "a" ends at 10, the
    // space adds 10 + 4, and "b" starts at 24. The space itself writes no operation. The literal
    // is split because a "b" straight after \xA0 would be read as another hex digit.
    widget.container->draw_text(0,
        "a\xC2\xA0"
        "b",
        words, black, { 0, 0, 0, 10 });
    EXPECT_EQ(widget.texts(),
        (std::vector<std::string> { "Text text=\"a\" rect=0,0,10,10 font=1 p=0,8,0,0,0,0,0,0",
            "Text text=\"b\" rect=24,0,10,10 font=1 p=24,8,0,0,0,0,0,0" }));
}

TEST(Drawing, DecorationLines)
{
    struct Case {
        float size;
        float thickness;
    };
    // The two sizes stand on either side of the step from a 1 px to a 2 px line.
    for (auto const c : { Case { 10, 1 }, Case { 28, 2 } }) {
        Widget widget;
        auto font = widget.font(c.size, 0, 0,
            brindle::element::decoration_underline | brindle::element::decoration_overline
                | brindle::element::decoration_line_through);
        widget.container->draw_text(0, "x", font, { 255, 0, 0, 255 }, { 0, 0, 20, c.size });
        auto ops = widget.container->take_display_list();
        ASSERT_EQ(ops.size(), 4u);
        // Starts at 1 because the text operation comes first; the three lines are drawn after it.
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(ops[i].kind, PaintOpKind::FillRect);
            EXPECT_EQ(ops[i].rect.height, c.thickness);
            EXPECT_EQ(ops[i].rect.width, 20);
            // The decoration colour of kind 0 here is transparent black.
            EXPECT_EQ(ops[i].color, 0u);
        }
        // Underline, then line-through, then overline.
        float const baseline = 0.8f * c.size;
        // At size 10 the offset 0.7 is raised to the minimum of 1, so the underline sits at 9. At
        // size 28 it is 1.96, which puts the line at 24.36.
        EXPECT_FLOAT_EQ(ops[1].rect.y, baseline + std::max(0.2f * c.size * 0.35f, 1.0f));
        // The line is centred on 0.3 of the ascent above the baseline, hence the half thickness: 8
        // - 2.4 - 0.5 = 5.1 at size 10.
        EXPECT_FLOAT_EQ(ops[2].rect.y, baseline - 0.3f * 0.8f * c.size - 0.5f * c.thickness);
        EXPECT_EQ(ops[3].rect.y, 0);
    }
}

TEST(Drawing, ListMarkerLabels)
{
    namespace e = brindle::element;
    struct Case {
        std::uint32_t style;
        int ordinal;
        std::string label;
    };
    // Letters count without a zero digit: 28 is 26 + 2, "ab"; 702 is 26 * 26 + 26, "zz"; and 703
    // starts three letters. Numbers a style cannot write, such as 0 in letters or 4000 in Roman
    // numerals, fall back to plain decimal, as does the Armenian style here. The leading zero pads
    // to two digits, so 10 stays as it is.
    std::vector<Case> const cases {
        { e::list_lower_alpha, 0, "0" },
        { e::list_lower_alpha, 28, "ab" },
        { e::list_lower_latin, 702, "zz" },
        { e::list_upper_alpha, 703, "AAA" },
        { e::list_upper_roman, 1994, "MCMXCIV" },
        { e::list_lower_roman, 14, "xiv" },
        { e::list_upper_roman, 4000, "4000" },
        { e::list_decimal_leading_zero, 7, "07" },
        { e::list_decimal_leading_zero, 10, "10" },
        { e::list_decimal, -3, "-3" },
        { e::list_armenian, 5, "5" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(list_marker_label(static_cast<std::int32_t>(c.style), c.ordinal), c.label);
    }
    // Five markers are drawn and four operations expected, since list_none writes nothing. The
    // numbered marker becomes text with a full stop added, and the disc, circle and disclosure
    // styles become shapes.
    Widget widget;
    brindle::paint::ListMarker marker;
    marker.rect = { 0, 0, 8, 8 };
    marker.style = e::list_upper_roman;
    marker.index = 4;
    marker.font = widget.font(10);
    widget.container->draw_list_marker(0, marker);
    marker.style = e::list_disc;
    widget.container->draw_list_marker(0, marker);
    marker.style = e::list_circle;
    widget.container->draw_list_marker(0, marker);
    marker.style = e::list_disclosure_closed;
    widget.container->draw_list_marker(0, marker);
    marker.style = e::list_none;
    widget.container->draw_list_marker(0, marker);
    auto ops = widget.container->take_display_list();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].text, "IV.");
    EXPECT_EQ(ops[1].kind, PaintOpKind::FillEllipse);
    EXPECT_EQ(ops[2].kind, PaintOpKind::StrokeEllipse);
    EXPECT_EQ(ops[2].line_width, 1);
    ASSERT_EQ(ops[3].kind, PaintOpKind::Path);
    // Points are stored flat as x, y pairs, so six floats are the three corners of a triangle.
    EXPECT_EQ(ops[3].path->points.size(), 6u);
}

TEST(Drawing, ClipsSuspendAndResume)
{
    Widget widget;
    WidgetContainer& c = *widget.container;
    // A pop with no clip open still writes its operation; the paint cache test relies on this to
    // produce operations cheaply.
    c.pop_clip(0);
    EXPECT_EQ(widget.kinds(), (std::vector<PaintOpKind> { PaintOpKind::PopClip }));
    for (int i = 0; i < 3; ++i) {
        // The x of each clip is its index, so the order in which they come back can be read from
        // the rectangles.
        c.push_clip(0, { float(i), 0, 10, 10 }, {});
    }
    c.take_display_list();
    // Suspending closes the three open clips in the list but remembers them for the matching
    // resume.
    c.suspend_clips(0);
    EXPECT_EQ(widget.kinds(), std::vector<PaintOpKind>(3, PaintOpKind::PopClip));
    // A clip pushed during the suspension belongs to it. Resuming must close this one first and
    // then reopen the saved three in their original order, outermost first; otherwise they would
    // be nested inside it.
    c.push_clip(0, { 50, 0, 1, 1 }, {});
    c.take_display_list();
    c.resume_clips(0);
    auto ops = c.take_display_list();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].kind, PaintOpKind::PopClip);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ops[std::size_t(i) + 1].kind, PaintOpKind::PushClip);
        EXPECT_EQ(ops[std::size_t(i) + 1].rect.x, float(i));
    }
    // The saved clips were used up by the first resume, so a second one has nothing to close or
    // reopen.
    c.resume_clips(0);
    EXPECT_TRUE(c.take_display_list().empty());
}

// A layer's opacity reaches its operation and the operation's text as the float it was
// given, not rounded to 1/64 as positions are.
TEST(Drawing, LayerOpacitiesAreCarriedExactly)
{
    struct Case {
        float opacity;
        char const* text;
    };
    // Rounded to 1/64, 0.6 would become 0.59375 and both 0.001 and 0.00001 would become 0. 0.5 is
    // exactly 32/64 and would survive either way. One third needs its eight digits to read back as
    // the same float.
    Case const cases[] = { { 0.6f, " opacity=0.6" }, { 0.8f, " opacity=0.8" }, { 0.99f, " opacity=0.99" },
        { 0.001f, " opacity=0.001" }, { 0.00001f, " opacity=0.00001" }, { 1.0f / 3, " opacity=0.33333334" },
        { 0.5f, " opacity=0.5" } };
    for (auto const& c : cases) {
        Widget widget;
        LayerDescription layer;
        layer.opacity = c.opacity;
        widget.container->push_layer(layer);
        auto ops = widget.container->take_display_list();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].opacity, c.opacity) << c.text;
        std::string const text = paint_op_text(ops[0]);
        EXPECT_TRUE(text.ends_with(c.text)) << text;
    }
}

TEST(Drawing, LayersHideMirroredBackfacesAndReduceEffects)
{
    struct Case {
        float opacity;
        Affine transform;
        bool backface_hidden;
        bool reduced;
        bool disabled;
        float drawn_opacity;
        bool hidden;
    };
    // The matrix starting with -1 flips x, so its layer shows its back and is hidden if the
    // backface is. Reduced effects raise an opacity of 0.5 to 1, except for an element listed in
    // disabled_element_ids. Opacity 0 is kept and hides the layer even then, as raising it would
    // reveal content meant to be invisible.
    std::vector<Case> const cases {
        { 1, { -1, 0, 0, 1, 0, 0 }, true, false, false, 1, true },
        { 1, { -1, 0, 0, 1, 0, 0 }, false, false, false, 1, false },
        { 0.5f, identity_affine, false, false, false, 0.5f, false },
        { 0.5f, identity_affine, false, true, false, 1, false },
        { 0.5f, identity_affine, false, true, true, 0.5f, false },
        { 0, identity_affine, false, true, false, 0, true },
    };
    for (auto const& c : cases) {
        Widget widget;
        widget.container->effects_reduced = c.reduced;
        if (c.disabled) {
            // Must equal the layer's element id below, or the exemption would not apply.
            widget.container->disabled_element_ids.insert(7);
        }
        LayerDescription layer;
        layer.element = 7;
        layer.opacity = c.opacity;
        layer.transform = c.transform;
        layer.backface_hidden = c.backface_hidden;
        widget.container->push_layer(layer);
        // A hidden layer still writes both its push and its pop, so the list stays balanced.
        widget.container->pop_layer();
        auto ops = widget.container->take_display_list();
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_EQ(ops[0].opacity, c.drawn_opacity);
        EXPECT_EQ(ops[0].hidden != 0, c.hidden);
        EXPECT_EQ(ops[1].kind, PaintOpKind::PopLayer);
    }
    // The composed transform decides: two mirrors make an upright layer.
    Widget widget;
    LayerDescription mirror;
    mirror.transform = { -1, 0, 0, 1, 0, 0 };
    mirror.backface_hidden = 1;
    widget.container->push_layer(mirror);
    // Pushed without a pop in between, so the second layer nests in the first. Its composed x
    // scale is -1 * -1 = 1, and it faces the viewer again.
    widget.container->push_layer(mirror);
    auto ops = widget.container->take_display_list();
    EXPECT_TRUE(ops[0].hidden);
    EXPECT_FALSE(ops[1].hidden);
}

TEST(Drawing, PaintCacheReplaysBehindATranslation)
{
    Widget widget;
    WidgetContainer& c = *widget.container;
    // Counts real paints; a replay from the cache leaves it unchanged.
    int walks = 0;
    auto painter = [&] {
        ++walks;
        c.draw_solid_fill(0, { { 10, 20, 5, 5 }, {}, { 10, 20, 5, 5 }, {}, 0, 0, 0 },
            { brindle::web_color::ColorFlag::Color, { 1, 2, 3, 255 } });
    };
    // A rectangle with no width is refused, and the false return tells the caller so. The same key
    // is then accepted with a real size.
    EXPECT_FALSE(c.draw_cached_subtree({ 10, 20, 0, 5 }, 1, painter));
    EXPECT_TRUE(c.draw_cached_subtree({ 10, 20, 5, 5 }, 1, painter));
    c.take_display_list();
    // The key is unchanged but the rectangle has moved from x 10 to 15. The stored operations are
    // replayed inside a layer that translates by the difference, 5, rather than painted again, and
    // walks stays at 1.
    EXPECT_TRUE(c.draw_cached_subtree({ 15, 20, 5, 5 }, 1, painter));
    EXPECT_EQ(walks, 1);
    auto ops = c.take_display_list();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, PaintOpKind::PushLayer);
    EXPECT_EQ(ops[0].cache_key, 1u);
    EXPECT_EQ(ops[0].transform, (Affine { 1, 0, 0, 1, 5, 0 }));
    EXPECT_EQ(ops[1].kind, PaintOpKind::FillRect);
    EXPECT_EQ(ops[2].kind, PaintOpKind::PopLayer);
    c.clear_paint_cache();
    EXPECT_EQ(c.paint_cache_size(), 0u);

    // A subtree of more than 12,500 operations is drawn, not kept.
    auto flood = [&] {
        // Each pop writes one operation even with no clip open, so this makes 12,501, one more
        // than the cache will keep.
        for (int i = 0; i < 12501; ++i) {
            c.pop_clip(0);
        }
    };
    EXPECT_TRUE(c.draw_cached_subtree({ 0, 0, 1, 1 }, 2, flood));
    EXPECT_EQ(c.paint_cache_size(), 0u);
    // At most 128 entries.
    for (std::uint64_t key = 10; key < 200; ++key) {
        // Keys 10 to 199 are 190 distinct subtrees, well past the limit, so the count must stop at
        // 128 rather than follow them.
        c.draw_cached_subtree({ 0, 0, 1, 1 }, key, painter);
    }
    EXPECT_EQ(c.paint_cache_size(), 128u);
}

TEST(Drawing, FiltersAndShadowsUnderReducedEffects)
{
    Widget widget;
    WidgetContainer& c = *widget.container;
    std::vector<brindle::element::FilterEntry> filters(1);
    filters[0].kind = brindle::element::filter_drop_shadow;
    filters[0].offset_x.value = 3;
    // The shadow asks for the current colour and also carries opaque black, which is used when the
    // element has no usable colour.
    filters[0].color = { brindle::web_color::ColorFlag::CurrentColor, { 0, 0, 0, 255 } };
    // Key 4 is the element id that params passes first, which is how the filter finds this entry.
    c.element_colors[4] = { brindle::web_color::ColorFlag::NotColor, { 9, 9, 9, 255 } };
    brindle::paint::EffectParams params { 4, &filters, { 0, 0, 10, 10 }, { 0, 0, 10, 10 }, {} };
    int painted = 0;
    // The painter draws nothing itself, so the two operations are the filter's push and pop around
    // it.
    c.draw_filtered(0, params, [&](auto) { ++painted; });
    auto ops = c.take_display_list();
    ASSERT_EQ(ops.size(), 2u);
    ASSERT_TRUE(ops[0].filters);
    // The element's colour of kind 2 is not usable: the function's own colour stays.
    EXPECT_EQ((*ops[0].filters)[0].color, 0xFF000000u);
    EXPECT_EQ((*ops[0].filters)[0].b, 3);
    EXPECT_EQ((*ops[0].filters)[0].kind, filter_drop_shadow);
    std::vector<brindle::element::FilterEntry> none;
    params.effects = &none;
    // An empty filter list still runs the painter but writes no push or pop.
    c.draw_filtered(0, params, [&](auto) { ++painted; });
    EXPECT_TRUE(c.take_display_list().empty());
    c.effects_reduced = true;
    params.effects = &filters;
    // Under reduced effects the content must still be painted, merely without its filter: the
    // painter has run three times by the check below.
    c.draw_filtered(0, params, [&](auto) { ++painted; });
    c.draw_backdrop(0, params);
    EXPECT_EQ(painted, 3);
    bg::BoxShadowPx shadow;
    shadow.color = { brindle::web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
    shadow.blur = 4;
    // The list has not been taken since effects were reduced, so the final check also shows that
    // the filter and the backdrop wrote nothing. Of the two shadows the blurred one is dropped and
    // the sharp one is kept.
    c.draw_box_shadow(0, { 0, 0, 5, 5 }, {}, shadow);
    shadow.blur = 0;
    c.draw_box_shadow(0, { 0, 0, 5, 5 }, {}, shadow);
    EXPECT_EQ(widget.kinds(), (std::vector<PaintOpKind> { PaintOpKind::BoxShadow }));
}

TEST(Drawing, BackgroundColoursAndGradients)
{
    Widget widget;
    WidgetContainer& c = *widget.container;
    c.viewport_width = 300;
    c.viewport_height = 80;
    bg::BackgroundLayerGeometry box { { 1, 2, 3, 4 }, {}, { 1, 2, 3, 4 }, {}, 0, 0, 0 };
    // A fully transparent colour writes no operation, which is why the expected list starts with
    // the next fill.
    c.draw_solid_fill(0, box, { brindle::web_color::ColorFlag::Color, { 0, 0, 0, 0 } });
    // A root box's colour covers the whole viewport, so the fill is 300 by 80 instead of the box's
    // 3 by 4. The gradient drawn with the same box keeps the box's own rectangle, and is written
    // though its one stop is transparent.
    box.is_root = 1;
    c.draw_solid_fill(0, box, { brindle::web_color::ColorFlag::Color, { 255, 0, 0, 255 } });
    bg::LinearGradientPaint gradient;
    gradient.stops.push_back({ 0, 0, 0.5f, { brindle::web_color::ColorFlag::Color, { 0, 0, 0, 0 } } });
    c.draw_linear_gradient(0, box, gradient);
    EXPECT_EQ(widget.texts(),
        (std::vector<std::string> { "FillRect rect=0,0,300,80 color=#ff0000ff",
            "LinearGradient stops=0.5:#00000000 rect=1,2,3,4 clip=1,2,3,4" }));
    // Suppression covers clips as well as fills, so no push is written that would lack its pop.
    c.drawing_suppressed = true;
    c.draw_solid_fill(0, box, { brindle::web_color::ColorFlag::Color, { 255, 0, 0, 255 } });
    c.push_clip(0, { 0, 0, 1, 1 }, {});
    EXPECT_TRUE(c.take_display_list().empty());
}

// Gives the four sides the same width, style and opaque black, and every corner the same radius.
// Tests then change single sides to make the set uneven.
bg::BordersPaint borders(float width, std::uint32_t style, float radius = 0)
{
    bg::BordersPaint set;
    set.radii.fill(radius);
    for (auto& side : set.sides) {
        side = { width, style, { brindle::web_color::ColorFlag::Color, { 0, 0, 0, 255 } } };
    }
    return set;
}

TEST(Borders, FormsByStyle)
{
    namespace e = brindle::element;
    using K = PaintOpKind;
    struct Case {
        char const* name;
        bg::BordersPaint set;
        std::vector<K> kinds;
    };
    auto bottom_only = borders(2, e::border_solid);
    // Sides are held as left, top, right, bottom, so clearing the first three leaves the bottom.
    for (int i = 0; i < 3; ++i) {
        bottom_only.sides[std::size_t(i)].width = 0;
    }
    auto mixed = borders(2, e::border_solid, 8);
    // One differing colour is enough to stop the four sides being drawn as a single shape.
    mixed.sides[1].color.color.red = 200;
    // The counts follow from the form chosen. A groove is four sides in two halves, 8 paths.
    // Square dashes take a clip, path and pop for each side, 12 operations. A radius equal to the
    // 4 px width adds one clip around those, 14 in all, while radius 5 switches to a single ring
    // of 3. A double border 2 px wide is too thin for two lines and a gap, so it is stroked like a
    // solid one.
    std::vector<Case> const cases {
        { "solid", borders(1, e::border_solid), { K::StrokeRect } },
        { "double 6", borders(6, e::border_double), { K::Path } },
        { "double 2", borders(2, e::border_double), { K::StrokeRect } },
        { "groove: two shades, then the inner half in the other two", borders(4, e::border_groove),
            { K::Path, K::Path, K::Path, K::Path, K::Path, K::Path, K::Path, K::Path } },
        { "outset: two shades", borders(4, e::border_outset), { K::Path, K::Path, K::Path, K::Path } },
        { "dotted round", borders(2, e::border_dotted, 10), { K::PushClip, K::Path, K::PopClip } },
        { "dashed square", borders(2, e::border_dashed),
            { K::PushClip, K::Path, K::PopClip, K::PushClip, K::Path, K::PopClip, K::PushClip, K::Path, K::PopClip,
                K::PushClip, K::Path, K::PopClip } },
        { "dashed with corners no rounder than its width: per side inside the ring", borders(4, e::border_dashed, 4),
            { K::PushClip, K::PushClip, K::Path, K::PopClip, K::PushClip, K::Path, K::PopClip, K::PushClip, K::Path,
                K::PopClip, K::PushClip, K::Path, K::PopClip, K::PopClip } },
        { "dashed with rounder corners: one ring", borders(4, e::border_dashed, 5),
            { K::PushClip, K::Path, K::PopClip } },
        { "bottom only", bottom_only, { K::Path } },
        { "mixed round", mixed,
            { K::PushClip, K::Path, K::PopClip, K::PushClip, K::Path, K::PopClip, K::PushClip, K::Path, K::PopClip,
                K::PushClip, K::Path, K::PopClip } },
        { "hidden", borders(3, e::border_hidden), {} },
    };
    for (auto const& c : cases) {
        Widget widget;
        widget.container->draw_borders(0, c.set, { 0, 0, 100, 50 }, 0);
        EXPECT_EQ(widget.kinds(), c.kinds) << c.name;
    }
    {
        // Between alike dashed sides the left side's band runs to the box's corners (no
        // diagonal, whose anti-aliased edge would leave a seam at each corner).
        Widget widget;
        widget.container->draw_borders(0, borders(2, e::border_dashed), { 0, 0, 100, 50 }, 0);
        auto const ops = widget.container->take_display_list();
        ASSERT_FALSE(ops.empty());
        ASSERT_TRUE(ops[0].path);
        EXPECT_EQ(ops[0].path->points, (std::vector<float> { 0, 50, 0, 0, 2, 0, 2, 50 }));
    }
    Widget widget;
    widget.container->draw_borders(0, borders(1, e::border_solid), { 0, 0, 100, 50 }, 0);
    // A stroke is centred on its path, so the rectangle is moved in by half the width: 0.5 on each
    // edge, leaving 99 by 49, and the line stays inside the box.
    EXPECT_EQ(widget.texts(), (std::vector<std::string> { "StrokeRect rect=0.5,0.5,99,49 line=1" }));
    widget.container->draw_borders(0, borders(6, e::border_double), { 0, 0, 100, 50 }, 0);
    auto ops = widget.container->take_display_list();
    ASSERT_EQ(ops.size(), 1u);
    // Four rounded rectangles of five verbs each... and a close: 10 verbs a rectangle.
    EXPECT_EQ(ops[0].path->verbs.size(), 40u);
    // The outlines lie one inside another, and the even-odd rule fills every other gap between
    // them: the outer line, not the space, then the inner line.
    EXPECT_TRUE(ops[0].path->even_odd);
}

// Three-dimensional borders in the reference browser's shades (read from its pictures):
// each side's fill colour in drawing order (left, top, right, bottom; for groove and ridge
// the outer sides, then the inner halves), and where the halves split.
TEST(Borders, ShadedStylesTakeTwoShadesSplitAtWholePixels)
{
    namespace e = brindle::element;
    using brindle::web_color::WebColor;
    struct Case {
        char const* name;
        std::uint32_t style;
        WebColor color;
        float width;
        std::vector<WebColor> fills;
    };
    WebColor const purple { 142, 36, 170, 255 }, cyan { 0, 172, 193, 255 }, brown { 109, 76, 65, 255 };
    WebColor const purple_dark { 71, 18, 86, 255 }, purple_light { 213, 54, 255, 255 };
    WebColor const cyan_dark { 0, 97, 109, 255 }, cyan_light { 0, 228, 255, 255 };
    WebColor const brown_dark { 24, 17, 14, 255 }, brown_light { 193, 135, 115, 255 };
    WebColor const grey { 0x54, 0x54, 0x54, 255 }, black_dark { 0, 0, 0, 255 };
    // Inset and groove darken the left and top and lighten the right and bottom; outset and ridge
    // do the reverse. The inner halves of groove and ridge swap the two shades, so their last four
    // colours mirror the first four. Black cannot be lightened by scaling, hence the grey. At 1 px
    // each side has room for one band: the outer one on the left and top, the inner one on the
    // right and bottom, and in a groove these are all dark.
    std::vector<Case> const cases {
        { "inset", e::border_inset, cyan, 4, { cyan_dark, cyan_dark, cyan_light, cyan_light } },
        { "outset", e::border_outset, brown, 4, { brown_light, brown_light, brown_dark, brown_dark } },
        { "groove", e::border_groove, purple, 5,
            { purple_dark, purple_dark, purple_light, purple_light, purple_light, purple_light, purple_dark,
                purple_dark } },
        { "ridge", e::border_ridge, purple, 5,
            { purple_light, purple_light, purple_dark, purple_dark, purple_dark, purple_dark, purple_light,
                purple_light } },
        { "black lightens to a grey", e::border_outset, { 0, 0, 0, 255 }, 2, { grey, grey, black_dark, black_dark } },
        { "a 1 px groove splits at its pixel edges: the right and bottom take the inner shade", e::border_groove,
            purple, 1, { purple_dark, purple_dark, purple_dark, purple_dark } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = borders(c.width, c.style);
        for (auto& side : set.sides) {
            side.color.color = c.color;
        }
        Widget widget;
        widget.container->draw_borders(0, set, { 10, 20, 100, 50 }, 0);
        auto const ops = widget.container->take_display_list();
        ASSERT_EQ(ops.size(), c.fills.size());
        for (std::size_t i = 0; i < ops.size(); ++i) {
            ASSERT_TRUE(ops[i].path);
            EXPECT_EQ(ops[i].path->fill_color, packed_color(c.fills[i])) << i;
        }
    }
    // A 5 px groove at x 10.25 splits at the whole pixel nearest the half: 13 on the left
    // (outer band 2.75), 108 on the right of the edge 110.25 (outer band 2.25).
    auto set = borders(5, e::border_groove);
    Widget widget;
    // On the left the half lies at 10.25 + 2.5 = 12.75, which rounds to 13; on the right it lies
    // at 110.25 - 2.5 = 107.75, which rounds to 108.
    widget.container->draw_borders(0, set, { 10.25f, 20, 100, 50 }, 0);
    auto const ops = widget.container->take_display_list();
    ASSERT_EQ(ops.size(), 8u);
    auto min_x = [](PaintOp const& op) {
        float x = op.path->points[0];
        // Steps by two because x and y alternate in the list.
        for (std::size_t i = 0; i < op.path->points.size(); i += 2) {
            x = std::min(x, op.path->points[i]);
        }
        return x;
    };
    auto max_x = [](PaintOp const& op) {
        float x = op.path->points[0];
        for (std::size_t i = 0; i < op.path->points.size(); i += 2) {
            x = std::max(x, op.path->points[i]);
        }
        return x;
    };
    // The inner halves follow the four outer sides, so operation 4 is the inner left and 6 the
    // inner right. Their outward edges, the smallest and the largest x, are the split lines.
    EXPECT_FLOAT_EQ(min_x(ops[4]), 13);
    EXPECT_FLOAT_EQ(max_x(ops[6]), 108);
}

TEST(Borders, DashFitting)
{
    auto dots = fit_dash_pattern(100, 4, true, true);
    EXPECT_TRUE(dots.round_dots);
    // Thirteen 4 px dots cover 52 of the 100 px, and the other 48 are shared among 13 spaces. The
    // result, about 7.68, includes the 4 px dot itself, so it is the distance from one dot to the
    // next, less 0.01.
    EXPECT_NEAR(dots.gap, 4 + (100 - 4 * 13) / 13.0f - 0.01f, 1e-4);
    EXPECT_TRUE(fit_dash_pattern(0, 4, true, true).solid);
    // A side no longer than twice its width is drawn solid: 4 at width 2 is, 5 is not.
    EXPECT_TRUE(fit_dash_pattern(4, 2, true, true).solid);
    EXPECT_FALSE(fit_dash_pattern(5, 2, true, true).solid);
    auto dashes = fit_dash_pattern(100, 4, false, true);
    EXPECT_FALSE(dashes.solid);
    // A dash is twice the 4 px width.
    EXPECT_EQ(dashes.dash, 8);
    // Only one 4 px dot fits in 5 px, so there is no space between dots to share out; the gap must
    // still come out finite.
    auto single = fit_dash_pattern(5, 4, true, false);
    EXPECT_TRUE(std::isfinite(single.gap));
}

}
}
