/*
 * Checks which background an element paints, where its layers land, what reaches the container and
 * how radii are fitted. The BackgroundLayers fixture supplies a root with one child, a render item
 * with uneven edges and a RecordingContainer that knows three image sizes and notes draw calls as
 * text. Rectangles, radii and calls are mostly compared as strings, so an expected value shows the
 * whole result at once. The tests of background choice and radii need no container and stand
 * outside the fixture.
 */
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/background/background_layers.h"
#include "brindle/background/testing/recording_container.h"
#include "brindle/css/text_utilities.h"
#include "brindle/gradient/gradient_parser.h"
#include "brindle/string_id/document_names.h"

namespace brindle::background {
namespace {

using css_length::CssLength;
using testing::RecordingContainer;
using testing::rect_text;

CssLength length(float value, std::uint32_t unit = css_length::unit_px)
{
    CssLength result;
    CssLength::set_value(result, value, unit);
    return result;
}

CssLength percent(float value) { return length(value, css_length::unit_percentage); }

// In the size cases below, index 0 is auto, 1 is cover and 2 is contain.
CssLength keyword(std::int32_t index)
{
    CssLength result;
    CssLength::set_keyword(result, index);
    return result;
}

web_color::ColorValue rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return { web_color::ColorFlag::Color, { r, g, b, a } };
}

gradient::BackgroundLayer url_layer(std::string url)
{
    gradient::BackgroundLayer layer;
    layer.image_kind = gradient::image_url;
    layer.url = std::move(url);
    return layer;
}

ComputedBackground colored(web_color::ColorValue color)
{
    ComputedBackground background;
    background.color = color;
    return background;
}

TEST(ElementBackground, the_root_takes_the_body_background_it_lacks)
{
    struct Case {
        std::optional<ComputedBackground> root;
        std::optional<ComputedBackground> body;
        // Which background each paints: "root", "body" or "none".
        std::string_view root_paints;
        std::string_view body_paints;
    };
    auto const red = colored(rgba(255, 0, 0, 255));
    auto const blue = colored(rgba(0, 0, 255, 255));
    // Blue with alpha 0: its bytes are not all zero, yet it paints nothing, so it must not count
    // as a background of its own.
    auto const clear = colored(rgba(0, 0, 255, 0));
    ComputedBackground hidden_layers = clear;
    // Neither layer is visible: one has an empty URL and the other is a default layer with no
    // image. Having layers at all must not be enough.
    hidden_layers.layers = { url_layer(""), gradient::BackgroundLayer {} };
    ComputedBackground image_only = clear;
    // A URL makes the background count although its colour is clear. No container is involved, so
    // the image need not exist.
    image_only.layers = { url_layer("a.png") };
    Case const cases[] = {
        { std::nullopt, red, "body", "none" },
        { blue, red, "root", "body" },
        { clear, red, "body", "none" },
        { hidden_layers, red, "body", "none" },
        { image_only, red, "root", "body" },
        { std::nullopt, clear, "none", "none" },
        { blue, std::nullopt, "root", "none" },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto const& c = cases[i];
        PaintDocument document;
        document.elements.resize(3);
        // The text child comes before the body, so the search for the body has to pass over it.
        document.elements[0].children = { 2, 1 };
        document.elements[0].style->background = c.root;
        document.elements[1].kind = element::kind_body;
        document.elements[1].parent = 0;
        document.elements[1].style->background = c.body;
        document.elements[2].kind = element::kind_text;
        document.elements[2].parent = 0;
        // Tells the backgrounds apart by address, not by content. Anything that is neither null
        // nor the root's is reported as the body's.
        auto name = [&](ComputedBackground const* background) -> std::string_view {
            return !background ? "none" : background == &*document.elements[0].style->background ? "root" : "body";
        };
        EXPECT_EQ(name(element_background(document, 0)), c.root_paints);
        EXPECT_EQ(name(element_background(document, 1)), c.body_paints);
        EXPECT_EQ(element_background(document, 2), nullptr);
    }
}

class BackgroundLayers : public ::testing::Test {
protected:
    // The eight edge widths all differ, so a swapped side shows in the result. They run left, top,
    // right, bottom: the content box (0,0 200x200) grows to the padding box (-1,-2 204x206) and
    // then to the border box (-11,-22 244x266).
    BackgroundLayers()
    {
        m_document.elements.resize(2);
        m_document.elements[0].children = { 1 };
        m_document.elements[1].parent = 0;
        RenderItem item;
        item.element = 1;
        item.paddings = { 1, 2, 3, 4 };
        item.borders = { 10, 20, 30, 40 };
        // The tests name this item with a default handle `{}`, so it has to stay the first item
        // and keep its default generation.
        m_document.items.push_back(item);
        m_container.images = { { "wide.png", { 100, 50 } }, { "narrow.png", { 50, 10 } }, { "small.png", { 40, 20 } } };
    }

    // The image rectangle of layer 0 in the content box (0, 0, 200, 200), or "false".
    std::string place(ComputedBackground const& background, std::int32_t index = 0)
    {
        BackgroundLayerGeometry geometry;
        if (!background_layer_geometry(
                background, m_document, m_container, index, { 0, 0, 200, 200 }, 1, {}, geometry)) {
            return "false";
        }
        // The image rectangle comes first, so that a test interested in nothing else can compare
        // just the start of the string.
        return rect_text(geometry.image_rect) + " clip " + rect_text(geometry.clip_box) + " repeat "
            + std::to_string(geometry.repeat);
    }

    // `text` must be one valid gradient function: only the first component value is read, and the
    // parse result is used without a test.
    gradient::BackgroundLayer gradient_layer(std::string_view text)
    {
        auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
        gradient::BackgroundLayer layer;
        layer.image_kind = gradient::image_gradient;
        layer.gradient = *gradient::parse_gradient(m_names, values[0], nullptr);
        return layer;
    }

    PaintDocument m_document;
    RecordingContainer m_container;
    std::shared_ptr<string_id::StringIdTable> m_table { string_id::StringIdTable::with_builtin_names() };
    // Built from *m_table, so it has to be declared after it; members are initialised in the order
    // of their declaration.
    string_id::DocumentNames m_names { *m_table };
};

// Cover scales 100x50 to 400x200 so that the height fills the box. At 100%, a 50 wide image moves
// by 200 - 50 = 150, while a length such as -5px is used as it is. The unknown image takes the
// full box despite its 30px size, which leaves 50% of nothing as its offset.
TEST_F(BackgroundLayers, sizes_and_positions_image_layers_in_their_origin_box)
{
    struct Case {
        std::string_view name;
        std::string url;
        std::pair<CssLength, CssLength> size;
        CssLength x;
        std::string_view expected;
    };
    // The content box origin (0, 0, 200, 200).
    Case const cases[] = {
        { "cover", "wide.png", { keyword(1), keyword(1) }, percent(0), "(0,0 400x200)" },
        { "contain", "wide.png", { keyword(2), keyword(2) }, percent(0), "(0,0 200x100)" },
        { "contain of a tall box", "narrow.png", { keyword(2), keyword(2) }, percent(0), "(0,0 200x40)" },
        { "at 100%", "narrow.png", { keyword(0), keyword(0) }, percent(100), "(150,0 50x10)" },
        { "at 50%", "narrow.png", { keyword(0), keyword(0) }, percent(50), "(75,0 50x10)" },
        { "auto by 100px", "small.png", { keyword(0), length(100) }, length(-5), "(-5,0 200x100)" },
        { "30px by auto", "small.png", { length(30), keyword(0) }, percent(0), "(0,0 30x15)" },
        { "both lengths", "small.png", { percent(10), length(7) }, percent(0), "(0,0 20x7)" },
        { "unknown image", "missing.png", { length(30), length(30) }, percent(50), "(0,0 200x200)" },
        { "a NUL ends the URL", std::string("wide.png\0x", 10), { keyword(2), keyword(2) }, percent(0),
            "(0,0 200x100)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ComputedBackground background;
        background.layers = { url_layer(c.url) };
        // Origin 2 is the content box, which keeps the fixture's paddings and borders out of the
        // expected numbers.
        background.origin = { 2 };
        background.size = { c.size };
        background.position_x = { c.x };
        background.position_y = { percent(0) };
        // place() appends the clip and repeat, so only the leading part is compared.
        EXPECT_EQ(place(background).substr(0, c.expected.size()), c.expected);
    }
}

// Both images are unknown to the container, so each image rectangle is simply the origin box and
// shows which box was chosen.
TEST_F(BackgroundLayers, cycles_short_lists_and_defaults_empty_ones)
{
    ComputedBackground background;
    background.layers = { url_layer("missing.png"), url_layer("missing.png") };
    background.repeat = { 3 };
    // The padding box (-1, -2, 204, 206), the border box (-11, -22, 244, 266).
    EXPECT_EQ(place(background, 0), "(-1,-2 204x206) clip (-11,-22 244x266) repeat 3");
    // Layer 1 has no repeat entry of its own and wraps round to the 3. The empty origin and clip
    // lists give the padding box and the border box.
    EXPECT_EQ(place(background, 1), "(-1,-2 204x206) clip (-11,-22 244x266) repeat 3");
    background.clip = { 2, 1 };
    background.origin = { 0 };
    // Layer 1 takes the second clip entry, the padding box, but cycles the single origin entry to
    // the border box.
    EXPECT_EQ(place(background, 1), "(-11,-22 244x266) clip (-1,-2 204x206) repeat 3");
    // A gradient sized "cover" or "contain" fills its origin box.
    background.layers[0] = gradient_layer("linear-gradient(red, blue)");
    background.size = { { keyword(1), keyword(1) }, { keyword(2), keyword(2) } };
    EXPECT_EQ(place(background, 0), "(-11,-22 244x266) clip (0,0 200x200) repeat 3");
    background.layers[1] = gradient_layer("linear-gradient(red, blue)");
    EXPECT_EQ(place(background, 1), "(-11,-22 244x266) clip (-1,-2 204x206) repeat 3");
}

// With two image layers the colour layer has index 2 and takes the clip at index 1, the padding
// box, not the content box of the top layer.
TEST_F(BackgroundLayers, clips_the_colour_layer_like_the_bottom_image_layer)
{
    // Only the alpha byte is set, and barely: one nonzero byte is enough for the colour layer to
    // exist.
    ComputedBackground background = colored(rgba(0, 0, 0, 1));
    background.layers = { url_layer("a.png"), url_layer("b.png") };
    background.clip = { 2, 1 };
    BackgroundLayerGeometry geometry;
    // Marker values that the call must leave alone.
    geometry.image_rect = { 1, 2, 3, 4 };
    geometry.repeat = 9;
    ASSERT_TRUE(background_layer_geometry(background, m_document, m_container, 2, { 0, 0, 200, 200 }, 1, {}, geometry));
    EXPECT_EQ(rect_text(geometry.clip_box), "(-1,-2 204x206)");
    EXPECT_EQ(rect_text(geometry.border_box), "(-11,-22 244x266)");
    // The rest stays as the caller set it.
    EXPECT_EQ(rect_text(geometry.image_rect), "(1,2 3x4)");
    EXPECT_EQ(geometry.repeat, 9u);
    EXPECT_EQ(geometry.is_root, 0);
    // No layer past the colour layer, nor a colour layer of five zero bytes.
    EXPECT_FALSE(background_layer_geometry(background, m_document, m_container, 3, { 0, 0, 1, 1 }, 1, {}, geometry));
    EXPECT_FALSE(background_layer_geometry(background, m_document, m_container, -1, { 0, 0, 1, 1 }, 1, {}, geometry));
    background.color = rgba(0, 0, 0, 0);
    EXPECT_FALSE(background_layer_geometry(background, m_document, m_container, 2, { 0, 0, 1, 1 }, 1, {}, geometry));
    // The refused calls passed a 1x1 content box, so an unchanged clip box shows that they wrote
    // nothing.
    EXPECT_EQ(rect_text(geometry.clip_box), "(-1,-2 204x206)");
}

TEST_F(BackgroundLayers, paints_one_layer_through_the_container)
{
    ComputedBackground background = colored(rgba(255, 0, 0, 255));
    background.base_url = "base/";
    // The last layer is neither a URL nor a gradient. It still takes index 2, which puts the
    // colour layer at index 3.
    background.layers
        = { url_layer("a.png"), gradient_layer("radial-gradient(red, blue)"), gradient::BackgroundLayer {} };
    BackgroundLayerGeometry geometry;
    geometry.image_rect = { 0, 0, 10, 10 };
    // Runs past both ends: -1 and 4 name no layer and index 2 has nothing to draw, so only 0, 1
    // and 3 reach the container, in that order.
    for (std::int32_t i = -1; i <= 4; ++i) {
        paint_background_layer(background, 0, i, geometry, m_container);
    }
    // A width of 0.00001 is below paint_epsilon, so neither the image nor the gradient may add a
    // call to the list.
    geometry.image_rect = { 0, 0, 0.00001f, 10 };
    paint_background_layer(background, 0, 0, geometry, m_container);
    paint_background_layer(background, 0, 1, geometry, m_container);
    // The radial radii reach from the centre 5,5 to a corner of the 10x10 box: the root of 25 + 25
    // is 7.071.
    std::vector<std::string> const expected = {
        "image a.png base base/ at (0,0 10x10) clip (0,0 0x0) repeat 0",
        "radial (0,0 10x10) at 5,5 radii 7.071,7.071",
        "fill #ff0000ff (0,0 0x0) clip (0,0 0x0)",
    };
    EXPECT_EQ(m_container.calls, expected);
    EXPECT_FALSE(background_image_url(background, 1));
    EXPECT_EQ(background_image_url(background, 0)->first, "a.png");
}

// 100px in a 100x50 box is scaled by 0.25, the tighter of 50/100 and 25/100, in both directions.
// 50% gives exactly half of each side and needs no scaling. In the empty box the factor is 0,
// which brings 5px down to 0.
TEST(BorderRadii, fit_corners_into_half_the_box)
{
    struct Case {
        CssLength radius;
        float width;
        float height;
        std::string_view expected;
    };
    Case const cases[] = {
        { length(10), 100, 50, "r[10,10,10,10,10,10,10,10]" },
        { percent(50), 100, 50, "r[50,25,50,25,50,25,50,25]" },
        { length(100), 100, 50, "r[25,25,25,25,25,25,25,25]" },
        { length(-3), 100, 50, "r[0,0,0,0,0,0,0,0]" },
        { keyword(0), 100, 50, "r[0,0,0,0,0,0,0,0]" },
        { length(5), 0, 0, "r[0,0,0,0,0,0,0,0]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        BorderRadius radii;
        radii.fill(c.radius);
        EXPECT_EQ(testing::radii_text(border_radii_to_px(radii, c.width, c.height)), c.expected);
    }
    // Only the first corner's y radius is too large. Its factor is 50 / 80, the zero x radius sets
    // no limit and stays 0, and the other corners are not touched.
    BorderRadius one_corner;
    one_corner.fill(length(0));
    one_corner[0] = length(0);
    one_corner[1] = length(80);
    EXPECT_EQ(testing::radii_text(border_radii_to_px(one_corner, 100, 100)), "r[0,50,0,0,0,0,0,0]");
}

}
}
