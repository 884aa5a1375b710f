#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/el_svg/svg_container.h"
#include "brindle/el_svg/svg_transform.h"
#include "brindle/element/element_property_resolution.h"

namespace brindle::el_svg {

using background::DrawingContext;
using background::PaintRect;

// What the renderer's paint options say of SVG drawing.
struct SvgDrawOptions {
    // Whether top-level groups of an svg whose content changed may be drawn from the
    // container's picture cache.
    std::uint8_t svg_group_caching { 0 };
    // An svg's picture is offered to the picture cache once its key stayed the same for
    // twice this many draws.
    std::uint8_t picture_reuse_threshold { 0 };
};

// The class of an element in the SVG walk, by its lower-case tag name.
enum class SvgElementClass : std::uint8_t {
    // a, svg, switch: children drawn, no viewport of their own.
    Container = 0,
    Group = 1,
    Text = 2,
    Use = 3,
    // The shapes, and anything shape painting ignores.
    Other = 4,
};

// The result of entering an element.
struct SvgElementState {
    bool skip { false };
    bool group_opened { false };
    // The element's own painting is suppressed.
    bool hidden { false };
    SvgElementClass element_class { SvgElementClass::Other };
    // Passed to the children: -1 unset, 0 visible, 1 hidden.
    std::int32_t visibility { -1 };
};

// The budget of one group picture recording, apart from the document's.
constexpr std::int32_t svg_group_budget = 10000;

// Walks the descendants of an inline svg and draws them through the container: groups for
// opacity and transforms, non-rendered elements skipped, shapes painted, use elements drawn
// again under a depth, cycle and budget guard, text laid out by its own attributes. One
// walker per drawing; reads the document only. Belongs to the painting thread.
class SvgWalker {
public:
    SvgWalker(document::Document const& document, string_id::StringIdTable& names, SvgContainer& container,
        DrawingContext target, SvgViewBox const& reference_box, PaintRect const& cache_rect, std::int32_t budget,
        bool group_caching);

    // Draws one element and its subtree at drawing `depth` (0 for the svg's children) with
    // the visibility inherited from its parent. Elements inside use instances cost budget.
    void draw_element(ElementId id, std::int32_t visibility, std::uint32_t depth);
    SvgElementState element_state(ElementId id, std::int32_t visibility);
    void end_element(bool group_opened);
    void draw_text(ElementId id);
    // Builds, paints and hands one shape element to the container; other tags draw nothing.
    void draw_shape(ElementId id);
    // Draws the element a use element refers to ("#id" of this document only) under its
    // placement, or nothing for a bad reference, a cycle, a depth above 8 or no budget.
    void draw_use(ElementId id, std::int32_t visibility, std::uint32_t depth);
    // The first element in document order whose id is `id`, cached for the walk; inside use
    // instances a lookup that misses the cache costs 16 units.
    std::optional<ElementId> element_by_id(std::string_view id);
    // Draws a top-level group of 8 to 4000 static elements through the container's picture
    // cache; false when it may not, or the container keeps no pictures.
    bool draw_cached_group(ElementId id, std::int32_t visibility);

    std::int32_t budget() const { return m_budget; }
    std::int32_t use_depth() const { return m_use_depth; }
    // Property resolution's context: inside an instance the target inherits from its use.
    std::vector<element::UseRedirection>& use_stack() { return m_use_stack; }

private:
    // Whether `cost` units can be paid inside use instances; pays them, or empties the budget.
    bool pay(std::int32_t cost);
    element::PropertyResolutionContext const& resolution() const { return m_resolution; }

    std::vector<element::UseRedirection> m_use_stack;
    document::Document const& m_document;
    string_id::StringIdTable& m_names;
    element::PropertyResolutionContext m_resolution;
    SvgContainer& m_container;
    DrawingContext m_target;
    SvgViewBox m_reference_box;
    PaintRect m_cache_rect;
    std::map<std::string, std::optional<ElementId>, std::less<>> m_id_cache;
    std::int32_t m_budget;
    std::int32_t m_use_depth { 0 };
    bool m_group_caching;
};

// The body of an svg's drawing closure: the viewport group, each child of `svg` through a
// walker with `budget`, the group closed; the budget used goes to `cost`.
void draw_svg_content(document::Document const& document, string_id::StringIdTable& names, SvgContainer& container,
    DrawingContext target, SvgGroup const& viewport, SvgViewBox const& view_box, bool changed, PaintRect const& visible,
    std::int32_t budget, SvgDrawOptions const& options, ElementId svg, std::int32_t& cost);

// Whether the tag's content comes from outside its own subtree (img, use, image, canvas,
// foreignobject; `tag` lower case).
bool is_external_content_tag(std::string_view tag);

}
