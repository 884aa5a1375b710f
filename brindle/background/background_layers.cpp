/*
 * Picks the background an element paints, places its layers in pixels and draws them through a
 * PaintContainer. element_background yields the background, background_layer_geometry fills the
 * caller's geometry for one layer index, and paint_background_layer draws from it, so placing
 * comes before painting. Indices below image_layer_count() are image or gradient layers, and the
 * index equal to it is the colour layer. The clip, origin, repeat, size and position lists may be
 * shorter than the layer list and are then cycled. Nothing is remembered between calls here.
 */
#include "brindle/background/background_layers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "base/check.h"
#include "brindle/background/gradient_geometry.h"

namespace brindle::background {

using css_length::CssLength;

namespace {

bool near_zero(float value) { return std::fabs(value) < paint_epsilon; }

// The bytes before the first NUL.
std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// `list` must not be empty, because the index is taken modulo its size. With {2, 1}, index 2 wraps
// round to the 2.
template<typename T> T const& cycled(std::vector<T> const& list, std::size_t index)
{
    return list[index % list.size()];
}

template<typename T> T entry_or(std::vector<T> const& list, std::size_t index, T fallback)
{
    return list.empty() ? fallback : cycled(list, index);
}

// The corner moves by the left and top edges only, while the extent takes both sides: (0,0
// 200x200) with left 1, top 2, right 3 and bottom 4 becomes (-1,-2 204x206).
PaintRect grown(PaintRect const& box, Edges const& edges)
{
    return { box.x - edges[side_left], box.y - edges[side_top], box.width + edges[side_left] + edges[side_right],
        box.height + edges[side_top] + edges[side_bottom] };
}

// A size member against its origin-box extent: a keyword fills it.
float size_to_px(CssLength const& length, float base)
{
    return length.predefined != 0 ? base : CssLength::to_px_clamped(length, base);
}

bool is_size_keyword(CssLength const& length, std::int32_t index)
{
    return length.predefined != 0 && CssLength::keyword_index(length) == index;
}

// The size of one tile before positioning. The container is asked for the image's own size only
// for URL layers.
std::pair<float, float> image_layer_size(ComputedBackground const& background, gradient::BackgroundLayer const& layer,
    std::pair<CssLength, CssLength> const& size, PaintRect const& origin, PaintContainer& container)
{
    float const ow = origin.width;
    float const oh = origin.height;
    auto const& [width, height] = size;
    // A gradient has no proportions to keep, so each keyword member simply fills its side of the
    // origin box.
    if (layer.image_kind != gradient::image_url) {
        return { size_to_px(width, ow), size_to_px(height, oh) };
    }
    auto [iw, ih] = container.get_image_size(up_to_nul(layer.url), up_to_nul(background.base_url));
    // Everything below divides by the image's sides, so an image with a missing side takes the
    // whole origin box and its `size` entry is ignored.
    if (near_zero(iw) || near_zero(ih)) {
        return { ow, oh };
    }
    // The height the image gets when stretched to the full origin width. A 100x50 image in a
    // 200x200 box gives 100.
    float const u = ih / iw * ow;
    if (is_size_keyword(width, 1)) {
        // Cover: the full width serves only if the height then reaches the box. With 100 against
        // 200 it does not, so the height leads and the size is 400x200.
        if (u - oh >= paint_epsilon || near_zero(u - oh)) {
            return { ow, u };
        }
        return { iw / ih * oh, oh };
    }
    if (is_size_keyword(width, 2)) {
        // Contain: the opposite test. A height of 100 fits into 200, so the size is 200x100.
        if (oh - u >= paint_epsilon || near_zero(u - oh)) {
            return { ow, u };
        }
        return { iw / ih * oh, oh };
    }
    if (width.predefined != 0) {
        // With only the height given, the width follows the image's proportions: 40x20 at height
        // 100 becomes 200x100. With neither given, the image keeps its own size.
        if (height.predefined == 0) {
            float h = CssLength::to_px_clamped(height, oh);
            return { iw / ih * h, h };
        }
        return { iw, ih };
    }
    float w = CssLength::to_px_clamped(width, ow);
    // Likewise in the other direction: 40x20 at width 30 gets height 15.
    float h = height.predefined != 0 ? ih / iw * w : CssLength::to_px_clamped(height, oh);
    return { w, h };
}

}

// One nonzero byte is enough, so a blue with alpha 0 still counts as a colour layer here, although
// is_own does not count it as something to paint.
bool ComputedBackground::has_color_layer() const
{
    return color.color.red != 0 || color.color.green != 0 || color.color.blue != 0 || color.color.alpha != 0;
}

// Decided from the record alone: a URL layer counts as soon as its URL is not empty, whether or
// not the container knows the image.
bool ComputedBackground::is_visible(gradient::BackgroundLayer const& layer)
{
    if (layer.image_kind == gradient::image_url) {
        return !layer.url.empty();
    }
    return layer.image_kind == gradient::image_gradient && layer.gradient.kind != gradient::no_gradient_id
        && !layer.gradient.stops.empty();
}

bool ComputedBackground::is_own() const
{
    return color.color.alpha != 0 || std::any_of(layers.begin(), layers.end(), is_visible);
}

PaintElement const& PaintDocument::element(ElementId id) const
{
    BASE_CHECK(id < elements.size());
    return elements[id];
}

RenderItem const& PaintDocument::item(RenderItemHandle handle) const
{
    // The bounds test must come first, since the other two read the slot. The generation rejects a
    // handle whose slot is live but no longer the one it was made for.
    if (handle.index >= items.size() || items[handle.index].live == 0
        || items[handle.index].generation != handle.generation) {
        base::check_failed("a live render item");
    }
    return items[handle.index];
}

PixelRadii border_radii_to_px(BorderRadius const& radii, float width, float height)
{
    PixelRadii px {};
    for (std::size_t i = 0; i < 8; ++i) {
        auto const& length = radii[i];
        // Even entries are x radii and odd ones y radii, so 50% of a 100x50 box gives 50 and 25.
        float base = i % 2 == 0 ? width : height;
        px[i] = length.predefined != 0 ? 0 : CssLength::to_px_clamped(length, base);
        if (px[i] < 0 && !near_zero(px[i])) {
            px[i] = 0;
        }
    }
    float const half_width = width / 2;
    float const half_height = height / 2;
    // Each corner is fitted on its own. As no radius then exceeds half its side, two corners on
    // one side cannot overlap.
    for (std::size_t corner = 0; corner < 4; ++corner) {
        float& x = px[corner * 2];
        float& y = px[corner * 2 + 1];
        if (x - half_width >= paint_epsilon || y - half_height >= paint_epsilon) {
            // A zero radius sets no bound (and would divide 0 by 0 on an empty box).
            float const none = std::numeric_limits<float>::infinity();
            // One factor for both radii keeps the shape of the corner. For 100 and 100 in a 100x50
            // box it is min(0.5, 0.25), which gives 25 and 25.
            float factor = std::min(x > 0 ? half_width / x : none, y > 0 ? half_height / y : none);
            x *= factor;
            y *= factor;
        }
    }
    return px;
}

bool rect_intersects(PaintRect const& rect, std::optional<PaintRect> const& clip)
{
    if (!clip) {
        return true;
    }
    // The added epsilon makes touching edges count as overlap: a rect ending at x 10 meets a clip
    // starting at x 10.
    return rect.x < clip->x + clip->width + paint_epsilon && clip->x < rect.x + rect.width + paint_epsilon
        && rect.y < clip->y + clip->height + paint_epsilon && clip->y < rect.y + rect.height + paint_epsilon;
}

ComputedBackground const* element_background(PaintDocument const& document, ElementId id)
{
    auto const& element = document.element(id);
    if (!element::is_html_kind(element.kind)) {
        return nullptr;
    }
    // A background with nothing to show is treated like none at all, for the root and the body
    // alike.
    auto own = [&](PaintElement const& record) {
        return record.style->background && record.style->background->is_own() ? &*record.style->background : nullptr;
    };
    if (auto const* background = own(element)) {
        // The body keeps its background only if its parent has one of its own to paint. This
        // mirrors the child search below, so that the same background is not painted twice.
        if (element.kind == element::kind_body && element.parent) {
            auto const& parent = document.element(*element.parent);
            // The root paints it.
            if (!element::is_html_kind(parent.kind) || !own(parent)) {
                return nullptr;
            }
        }
        return background;
    }
    // Only an element without a parent may borrow from the body.
    if (element.parent) {
        return nullptr;
    }
    // The first body child decides, even if it has nothing to paint. Children of other kinds are
    // passed over.
    for (auto child : element.children) {
        auto const& record = document.element(child);
        if (record.kind == element::kind_body) {
            return own(record);
        }
    }
    return nullptr;
}

bool background_layer_geometry(ComputedBackground const& background, PaintDocument const& document,
    PaintContainer& container, std::int32_t index, PaintRect const& content_box, ElementId id, RenderItemHandle handle,
    BackgroundLayerGeometry& geometry)
{
    // This check stands before any write, which is what leaves `geometry` untouched on failure.
    if (index < 0 || static_cast<std::size_t>(index) >= background.layer_count()) {
        return false;
    }
    auto const i = static_cast<std::size_t>(index);
    auto const& item = document.item(handle);
    auto const& element = document.element(id);
    PaintRect const padding_box = grown(content_box, item.paddings);
    PaintRect const border_box = grown(padding_box, item.borders);
    geometry.radii = border_radii_to_px(element.style->radii, border_box.width, border_box.height);
    geometry.border_box = border_box;
    geometry.is_root = element.parent ? 0 : 1;
    auto const n = background.image_layer_count();
    // Attachment, repeat and image rectangle are not written on this path, so they keep the
    // caller's values.
    if (i == n) {
        // The colour layer takes the clip of the bottom image layer.
        std::uint32_t clip = background.clip.empty() ? 0 : cycled(background.clip, n > 0 ? n - 1 : 0);
        geometry.clip_box = clip == 1 ? padding_box : clip == 2 ? content_box : border_box;
        return true;
    }
    geometry.attachment = entry_or<std::uint32_t>(background.attachment, i, 0);
    geometry.repeat = entry_or<std::uint32_t>(background.repeat, i, 0);
    auto clip = entry_or<std::uint32_t>(background.clip, i, 0);
    auto origin = entry_or<std::uint32_t>(background.origin, i, 1);
    geometry.clip_box = clip == 1 ? padding_box : clip == 2 ? content_box : border_box;
    PaintRect const origin_box = origin == 2 ? content_box : origin == 0 ? border_box : padding_box;
    std::pair<CssLength, CssLength> size;
    if (background.size.empty()) {
        // Keyword 0 on both sides means the image's own size for a URL layer and the full origin
        // box for a gradient.
        CssLength::set_keyword(size.first, 0);
        CssLength::set_keyword(size.second, 0);
    } else {
        size = cycled(background.size, i);
    }
    CssLength zero;
    CssLength::set_value(zero, 0, css_length::unit_percentage);
    CssLength const x = entry_or(background.position_x, i, zero);
    CssLength const y = entry_or(background.position_y, i, zero);
    auto [w, h] = image_layer_size(background, background.layers[i], size, origin_box, container);
    // A percentage applies to the space left beside the image, not to the box: 50% with a 50 wide
    // image in a 200 wide box is 75. The result is negative when the image is wider than the box.
    float const dx = x.predefined != 0 ? 0 : CssLength::to_px_clamped(x, origin_box.width - w);
    float const dy = y.predefined != 0 ? 0 : CssLength::to_px_clamped(y, origin_box.height - h);
    geometry.image_rect = { origin_box.x + dx, origin_box.y + dy, w, h };
    return true;
}

void paint_background_layer(ComputedBackground const& background, DrawingContext context, std::int32_t index,
    BackgroundLayerGeometry const& geometry, PaintContainer& container)
{
    if (index < 0) {
        return;
    }
    auto const i = static_cast<std::size_t>(index);
    auto const n = background.image_layer_count();
    // Tested before the image rectangle, which placing a colour layer does not fill. Whether that
    // layer exists is not asked here; background_layer_geometry answers it by returning false.
    if (i == n) {
        container.draw_solid_fill(context, geometry, background.color);
        return;
    }
    if (i > n || near_zero(geometry.image_rect.width) || near_zero(geometry.image_rect.height)) {
        return;
    }
    auto const& layer = background.layers[i];
    if (layer.image_kind == gradient::image_url) {
        if (auto texts = background_image_url(background, index)) {
            container.draw_image(context, geometry, texts->first, texts->second);
        }
        return;
    }
    if (layer.image_kind != gradient::image_gradient) {
        return;
    }
    std::span<gradient::BackgroundLayer const> layers(background.layers);
    switch (layer.gradient.kind) {
    case gradient::linear_gradient_id:
    case gradient::repeating_linear_gradient_id:
        // Plain and repeating gradients share one geometry function. When it yields nothing,
        // nothing is drawn.
        if (auto paint = linear_gradient_geometry(layers, n, i, geometry)) {
            container.draw_linear_gradient(context, geometry, *paint);
        }
        return;
    case gradient::radial_gradient_id:
    case gradient::repeating_radial_gradient_id:
        if (auto paint = radial_gradient_geometry(layers, n, i, geometry)) {
            container.draw_radial_gradient(context, geometry, *paint);
        }
        return;
    case gradient::conic_gradient_id:
    case gradient::repeating_conic_gradient_id:
        if (auto paint = conic_gradient_geometry(layers, n, i, geometry)) {
            container.draw_conic_gradient(context, geometry, *paint);
        }
        return;
    default:
        return;
    }
}

std::optional<std::pair<std::string, std::string>> background_image_url(
    ComputedBackground const& background, std::int32_t index)
{
    // The bound is the image layers alone, so the colour layer's index yields nothing too.
    if (index < 0 || static_cast<std::size_t>(index) >= background.layers.size()) {
        return std::nullopt;
    }
    auto const& layer = background.layers[static_cast<std::size_t>(index)];
    if (layer.image_kind != gradient::image_url) {
        return std::nullopt;
    }
    return std::pair { layer.url, background.base_url };
}

}
