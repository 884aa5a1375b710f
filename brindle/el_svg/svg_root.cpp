/*
 * Fits an svg's viewBox into its box and draws the content, afresh or through a cached picture.
 * draw_svg_root takes the mapping from svg_root_mapping, settles how much budget this draw may
 * use, rescans the subtree if the change counter moved, and then draws between push_clip and
 * pop_clip. scan_svg decides whether a picture may be cached and supplies the content hash its key
 * is built from. The cache record belongs to the element and the budget to the document; both are
 * compared with the same change counter, so repeated draws in one generation reuse the scan and
 * the charge.
 */
#include "brindle/el_svg/svg_root.h"

#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "base/check.h"
#include "brindle/el_svg/svg_geometry.h"
#include "brindle/el_svg/svg_paint_cache.h"

namespace brindle::el_svg {

namespace {

constexpr std::string_view reference_attributes[]
    = { "fill", "stroke", "style", "mask", "clip-path", "filter", "marker-start", "marker-mid", "marker-end" };

// The subtree scan of the paint cache: a hash of the subtree and its ancestors, or none when
// the subtree is too large, holds external content or refers outside itself.
std::optional<std::uint64_t> scan_svg(
    document::Document const& document, string_id::StringIdTable& names, ElementId svg)
{
    std::vector<ElementId> stack { svg };
    std::uint64_t hash = svg_hash_start;
    // References are checked after the walk, since an element may refer to an id that is defined
    // later in the subtree.
    std::set<std::string, std::less<>> ids;
    std::vector<std::string> references;
    std::size_t visited = 0;
    while (!stack.empty()) {
        ElementId const at = stack.back();
        stack.pop_back();
        if (++visited > svg_scan_limit) {
            return std::nullopt;
        }
        if (is_external_content_tag(svg_tag_name(document, at))) {
            return std::nullopt;
        }
        if (auto id = attribute_text(document, at, "id")) {
            ids.emplace(*id);
        }
        // This call covers fill and stroke as they are declared or resolved; the loop below reads
        // the raw attribute texts. A reference found by both is listed twice, which does not
        // affect the check.
        svg_paint_references(document, names, at, references);
        for (std::string_view name : reference_attributes) {
            if (auto text = attribute_text(document, at, name)) {
                svg_url_references(*text, references);
            }
        }
        hash = svg_hash_fold(hash, element_content_hash(document, at));
        auto const& children = document.element(at).children;
        // Pushed in reverse so that the stack yields the children in document order, which the
        // hash depends on.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack.push_back(*child);
        }
    }
    // Inherited values can come from the ancestors, so their content counts too. Their ids are not
    // collected: a paint reference on an ancestor must also lead into the subtree, or there is no
    // hash.
    for (std::optional<ElementId> at = document.element(svg).parent; at; at = document.element(*at).parent) {
        svg_paint_references(document, names, *at, references);
        hash = svg_hash_fold(hash, element_content_hash(document, *at));
    }
    for (std::string const& reference : references) {
        if (!ids.contains(reference)) {
            return std::nullopt;
        }
    }
    return hash;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}

SvgRootMapping svg_root_mapping(document::Document const& document, ElementId svg, PaintRect const& box)
{
    SvgRootMapping mapping;
    // 3.1 and 3.2
    std::optional<SvgViewBox> const view_box = svg_view_box(document, svg);
    if (!view_box) {
        // Without a viewBox the user space has the size of the box, and the content is just moved
        // to the box's corner.
        mapping.view_box = { 0, 0, box.width, box.height };
        mapping.tx = box.x;
        mapping.ty = box.y;
        return mapping;
    }
    SvgViewBox const v = *view_box;
    mapping.view_box = v;
    float const sx = box.width / v.width;
    float const sy = box.height / v.height;
    // 3.3
    std::string mode;
    if (auto text = attribute_text(document, svg, "preserveaspectratio")) {
        // The value is cut at its first NUL byte; with none, find gives npos and substr keeps the
        // whole text.
        mode = css::ascii_lowercase(text->substr(0, text->find('\0')));
    }
    // These defaults, the whole view box fitted and centred, hold when the attribute is missing or
    // shorter than four characters.
    float s = std::min(sx, sy);
    float ax = 0.5f;
    float ay = 0.5f;
    if (mode.size() >= 4) {
        // The axes scale independently here, so the view box fills the box exactly and may be
        // distorted.
        if (contains(mode, "none")) {
            mapping.sx = sx;
            mapping.sy = sy;
            mapping.tx = box.x - v.x * sx;
            mapping.ty = box.y - v.y * sy;
            return mapping;
        }
        // With slice the larger scale covers the box and the overflow is clipped; otherwise the
        // smaller one keeps the whole view box visible.
        s = contains(mode, "slice") ? std::max(sx, sy) : std::min(sx, sy);
        // The alignment is the share of the spare room put before the content: 0, 1, or a half
        // when neither name is found.
        ax = contains(mode, "xmin") ? 0 : contains(mode, "xmax") ? 1 : 0.5f;
        ay = contains(mode, "ymin") ? 0 : contains(mode, "ymax") ? 1 : 0.5f;
    }
    mapping.sx = s;
    mapping.sy = s;
    // Example: a 200 by 100 box at 0,0 and a view box 0 0 50 50 give scales 4 and 2. Fitted and
    // centred, s is 2 and tx is (200 - 100) * 0.5 = 50. With slice s is 4, tx is 0 and ty is (100
    // - 200) * 0.5 = -50.
    mapping.tx = box.x + (box.width - v.width * s) * ax - v.x * s;
    mapping.ty = box.y + (box.height - v.height * s) * ay - v.y * s;
    return mapping;
}

void draw_svg_root(document::Document const& document, string_id::StringIdTable& names, SvgContainer& container,
    DrawingContext target, SvgDrawOptions const& options, bool recording, PaintRect const& box,
    std::optional<render_item::BoxRect> const& clip, ElementId svg)
{
    // 1. A picture is not drawn in a recording pass.
    if (recording) {
        return;
    }
    // Leaving on tiny boxes also keeps a width or height of 0 from becoming a scale of 0, by which
    // `visible` divides below.
    if (box.width < 1e-4f || box.height < 1e-4f
        || !render_item::rect_intersects({ box.x, box.y, box.width, box.height }, clip, false)) {
        return;
    }
    SvgRootMapping const mapping = svg_root_mapping(document, svg, box);
    SvgViewBox const& v = mapping.view_box;
    // Where the view box's corner lands on the target; its fraction goes into the picture key.
    float const px = mapping.tx + v.x * mapping.sx;
    float const py = mapping.ty + v.y * mapping.sy;
    SvgGroup viewport;
    viewport.transform = { mapping.sx, 0, 0, mapping.sy, mapping.tx, mapping.ty };
    viewport.rect = { v.x, v.y, v.width, v.height };
    // Paired with the pop_clip at the end, so an early return added between them must pop as well.
    container.push_clip(target, box);
    // The box mapped back into user space. In a 200 by 100 box with scale 2 and tx 50, x is -25
    // and the width 100, so it reaches past a view box of 0 to 50 on both sides.
    PaintRect const visible { (box.x - mapping.tx) / mapping.sx, (box.y - mapping.ty) / mapping.sy,
        box.width / mapping.sx, box.height / mapping.sy };
    // 6. One budget per generation of the change counter, shared by the document's svgs.
    auto const* state = std::get_if<element::SvgState>(&document.element(svg).element_fields().replaced_state);
    element::SvgPaintCache* cache = state ? &state->paint_cache : nullptr;
    std::uint32_t const generation = document.render.change_counter;
    // The first svg drawn in a new generation refills the budget for all of them.
    if (document.render.svg_budget_generation != generation) {
        document.render.svg_budget_generation = generation;
        document.render.svg_budget = svg_document_budget;
    }
    std::int32_t available = document.render.svg_budget;
    bool charged = false;
    if (cache && cache->stored && cache->charged_generation == generation) {
        // A repeated draw in the same generation gets what its charged draw cost, not what is
        // left. If an svg cost 30 of 100, its next draw may again use 30, though 70 remain for the
        // others.
        available = cache->cost;
        charged = true;
    } else if ((!cache || !cache->stored) && generation == 0) {
        available = 0;
        charged = true;
    }
    // 7. The scan, once per generation (a missing record counts as scanned in generation 0).
    if (cache && (cache->stored ? cache->hash_generation : 0) != generation) {
        std::optional<std::uint64_t> const hash = scan_svg(document, names, svg);
        if (hash) {
            // A change is noted when an earlier cacheable hash differs from the new one; once set,
            // the flag is not cleared here.
            cache->changed = cache->changed || (cache->cacheable && cache->content_hash != *hash);
            cache->cacheable = 1;
            cache->content_hash = *hash;
        } else {
            cache->cacheable = 0;
        }
        cache->hash_generation = generation;
        cache->stored = 1;
    }
    std::int32_t cost = 0;
    bool const changed = cache && cache->changed;
    // The closure holds references to locals, so it must run before this function returns. It also
    // fills in `cost`, which stays 0 if it is not run.
    auto closure = [&](DrawingContext into) {
        draw_svg_content(
            document, names, container, into, viewport, v, changed, visible, available, options, svg, cost);
    };
    bool drawn = false;
    if (cache && cache->cacheable) {
        // Whole-pixel moves keep the key, so scrolling keeps the picture.
        std::uint64_t key = cache->content_hash;
        // A corner moving from 10.25 to 11.25 keeps the fraction 0.25 and so the key, while a move
        // to 10.5 changes it. The floats are folded by their exact bits.
        for (float value : { box.width, box.height, v.x, v.y, v.width, v.height, mapping.sx, mapping.sy,
                 px - std::floor(px), py - std::floor(py) }) {
            key = svg_hash_fold(key, std::bit_cast<std::uint32_t>(value));
        }
        // DEVIATION: the count saturates instead of failing after 2^31 stable draws.
        if (key == cache->draw_key) {
            if (cache->unchanged_draws < std::numeric_limits<std::int32_t>::max()) {
                ++cache->unchanged_draws;
            }
        } else {
            cache->unchanged_draws = 0;
        }
        cache->draw_key = key;
        // A new key starts the count at 0, so with a threshold of 3 the count reaches 6 on the
        // seventh draw in a row with the same key. Content that keeps changing stays out of the
        // cached path.
        if (cache->unchanged_draws >= 2 * static_cast<std::int32_t>(options.picture_reuse_threshold)) {
            drawn = container.draw_cached_picture(target, box, key, closure);
        }
    }
    // Reached with `drawn` false when the svg is not cacheable, is not yet stable enough, or
    // draw_cached_picture declined.
    if (!drawn) {
        container.draw_picture(target, box, closure);
    }
    // The first draw of a generation is charged; later ones find `charged` set and leave the
    // budget alone.
    if (!charged && cache) {
        cache->charged_generation = generation;
        cache->cost = cost;
        // Widened to 64 bits so that the subtraction cannot overflow before the check. The budget
        // may drop below 0.
        std::int64_t const left = static_cast<std::int64_t>(document.render.svg_budget) - cost;
        BASE_CHECK(left >= std::numeric_limits<std::int32_t>::min());
        document.render.svg_budget = static_cast<std::int32_t>(left);
    }
    container.pop_clip(target);
}

}
