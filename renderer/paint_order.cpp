#include "renderer/paint_order.h"

#include <algorithm>

#include "brindle/element/paint_group.h"
#include "brindle/element/transform_matrix.h"
#include "brindle/hit/element_queries.h"
#include "brindle/hit/layer_geometry.h"
#include "brindle/layout/layout.h"

namespace renderer {

namespace {

using brindle::element::Transform2D;
using brindle::render_item::BoxRect;
using brindle::render_item::edge_bottom;
using brindle::render_item::edge_left;
using brindle::render_item::edge_right;
using brindle::render_item::edge_top;
using brindle::render_item::RenderItem;

BoxRect intersect(BoxRect const& a, BoxRect const& b)
{
    float const left = std::max(a.x, b.x);
    float const top = std::max(a.y, b.y);
    float const right = std::min(a.x + a.width, b.x + b.width);
    float const bottom = std::min(a.y + a.height, b.y + b.height);
    return { left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f) };
}

// The layout engine's element geometry (`brindle::hit::element_transform`, document
// positions, overflow clips of ancestors) for every item of one paint order.
// OPTIMIZATION: what each item passes on to its descendants is worked out once, so that
// the rectangles of a paint order cost one walk of the tree, however deep it is.
class Geometry {
public:
    explicit Geometry(brindle::document::Document const& document)
        : m_document(document)
        , m_items(document.render.items)
        , m_below(m_items.items.size())
        , m_faded(document.elements.size(), unknown)
    {
    }

    // The element's border box after its own and its ancestors' transforms; (0, 0, 0, 0)
    // without a live render item.
    BoxRect element_box(ElementId id)
    {
        auto const handle = brindle::hit::live_render_item(m_document, id);
        if (!handle) {
            return {};
        }
        RenderItem const& record = m_items.item(*handle);
        Below const* up = parent_below(record);
        auto const& style = style_of(record.element);
        float const shift_x = fixed(style) || !up ? 0 : up->x;
        float const shift_y = fixed(style) || !up ? 0 : up->y;
        BoxRect const box = border_box(*handle, shift_x, shift_y);
        bool const own = !style.transform.empty();
        if (!own && !(up && up->transformed)) {
            return box;
        }
        Transform2D chain = up ? up->transform : Transform2D {};
        if (own) {
            chain = Transform2D::multiply(
                chain, brindle::element::element_transform_matrix(style, { box.x, box.y, box.width, box.height }));
        }
        return brindle::hit::corner_bounds(chain, box);
    }

    // The clip of the overflow-clipping ancestors (their padding boxes) up to the root or a
    // fixed ancestor (whose own clip counts); none for a fixed item or no clip.
    std::optional<BoxRect> clip_of(RenderItemHandle handle)
    {
        RenderItem const& record = m_items.item(handle);
        if (fixed(style_of(record.element)) || !record.parent || !m_items.is_live(*record.parent)) {
            return std::nullopt;
        }
        return resolve(*record.parent).clip;
    }

    // White space, hidden content and content under an opacity of 0 or less never cover.
    bool never_covers(ElementId id)
    {
        auto const& element = m_document.element(id);
        if (element.kind == brindle::element::kind_space || style_of(id).visibility != 0) {
            return true;
        }
        // The elements whose answer is not known yet, nearest first.
        std::vector<ElementId> open;
        std::optional<ElementId> at = id;
        while (at && m_faded[*at] == unknown) {
            open.push_back(*at);
            at = m_document.element(*at).parent;
        }
        std::uint8_t answer = at ? m_faded[*at] : no;
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            auto const& style = m_document.element(*it).computed_style;
            if (answer == no && style.get() && !(style->opacity > 0)) {
                answer = yes;
            }
            m_faded[*it] = answer;
        }
        return m_faded[id] == yes;
    }

private:
    static constexpr std::uint8_t unknown = 0;
    static constexpr std::uint8_t no = 1;
    static constexpr std::uint8_t yes = 2;

    // What an item passes on to its descendants: the offset of their document positions,
    // the transform of the item and its ancestors, and the clip of the item and its
    // ancestors.
    struct Below {
        bool known { false };
        bool transformed { false };
        float x { 0 };
        float y { 0 };
        Transform2D transform;
        std::optional<BoxRect> clip;
    };

    static bool fixed(brindle::element::ComputedStyle const& style)
    {
        return style.position == brindle::element::position_fixed;
    }
    brindle::element::ComputedStyle const& style_of(ElementId id) const
    {
        return *m_document.element(id).computed_style;
    }
    Below const* parent_below(RenderItem const& record)
    {
        return record.parent && m_items.is_live(*record.parent) ? &resolve(*record.parent) : nullptr;
    }
    // The item's border box with its content box moved by (x, y) from its own place.
    BoxRect border_box(RenderItemHandle handle, float x, float y) const
    {
        RenderItem const& record = m_items.item(handle);
        auto const sticky = brindle::layout::sticky_offset(m_document, handle);
        return { x + record.content_x + sticky.dx - record.paddings[edge_left] - record.borders[edge_left],
            y + record.content_y + sticky.dy - record.paddings[edge_top] - record.borders[edge_top],
            record.border_box_width(), record.border_box_height() };
    }

    // Fills the item's `Below` and those of its ancestors, from the nearest known one down.
    Below const& resolve(RenderItemHandle handle)
    {
        std::vector<RenderItemHandle> open;
        std::optional<RenderItemHandle> at = handle;
        while (at && m_items.is_live(*at) && !m_below[at->index].known) {
            open.push_back(*at);
            at = m_items.item(*at).parent;
        }
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            RenderItem const& record = m_items.item(*it);
            Below const* up = parent_below(record);
            auto const& style = style_of(record.element);
            Below below;
            // Document positions: fixed boxes start again from the viewport.
            auto const sticky = brindle::layout::sticky_offset(m_document, *it);
            float const scroll_x = record.scroll_state() ? record.scroll_state()->offset_x : 0;
            float const scroll_y = record.scroll_state() ? record.scroll_state()->offset_y : 0;
            below.x = record.content_x + sticky.dx - scroll_x + (fixed(style) || !up ? 0 : up->x);
            below.y = record.content_y + sticky.dy - scroll_y + (fixed(style) || !up ? 0 : up->y);
            // Transforms go on through fixed boxes.
            below.transformed = up && up->transformed;
            below.transform = up ? up->transform : Transform2D {};
            if (!style.transform.empty()) {
                BoxRect const box = border_box(*it, fixed(style) || !up ? 0 : up->x, fixed(style) || !up ? 0 : up->y);
                below.transform = Transform2D::multiply(below.transform,
                    brindle::element::element_transform_matrix(style, { box.x, box.y, box.width, box.height }));
                below.transformed = true;
            }
            below.known = true;
            m_below[it->index] = below;
            // The clip needs the element's box, which needs this item's position first.
            std::optional<BoxRect> clip = fixed(style) || !up ? std::nullopt : up->clip;
            if (brindle::element::clips_overflow(style)) {
                BoxRect const outer = element_box(record.element);
                float const left = record.borders[edge_left];
                float const top = record.borders[edge_top];
                BoxRect const padding { outer.x + left, outer.y + top,
                    std::max(outer.width - left - record.borders[edge_right], 0.0f),
                    std::max(outer.height - top - record.borders[edge_bottom], 0.0f) };
                clip = clip ? intersect(padding, *clip) : padding;
            }
            m_below[it->index].clip = clip;
        }
        return m_below[handle.index];
    }

    brindle::document::Document const& m_document;
    brindle::render_item::RenderItemArena const& m_items;
    std::vector<Below> m_below;
    std::vector<std::uint8_t> m_faded;
};

}

void PaintOrder::store(std::vector<RenderItemHandle> recorded, PaintOrderKey const& key)
{
    m_list = std::move(recorded);
    m_key = key;
    m_rectangles_key.reset();
}

void PaintOrder::rebuild_rectangles(brindle::document::Document const& document)
{
    auto const& items = document.render.items;
    Geometry geometry(document);
    m_rectangles.clear();
    m_positions.clear();
    m_rectangles.reserve(m_list.size());
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        RenderItemHandle const handle = m_list[i];
        if (!items.is_live(handle)) {
            m_rectangles.push_back({});
            continue;
        }
        ElementId const id = items.item(handle).element;
        BoxRect box = geometry.element_box(id);
        if (auto const clip = geometry.clip_of(handle)) {
            box = intersect(box, *clip);
        }
        m_rectangles.push_back({ box.x, box.y, box.width, box.height, geometry.never_covers(id) });
        m_positions.try_emplace(handle_key(handle), i);
    }
    m_rectangles_key = m_key;
    m_excluded_stamp.assign(items.items.size(), 0);
    m_excluded.assign(items.items.size(), 0);
    m_query = 0;
}

int PaintOrder::later_painted_overlaps(brindle::document::Document const* document, std::optional<ElementId> element,
    Rect const& rect, ElementSet const& layered, std::vector<std::int64_t>* covering, std::size_t limit)
{
    int const unknown = covering ? -1 : 1;
    if (!document) {
        return unknown;
    }
    if (!m_key || m_rectangles_key != m_key) {
        rebuild_rectangles(*document);
    }
    if (!element) {
        return unknown;
    }
    auto const own = brindle::hit::live_render_item(*document, *element);
    if (!own) {
        return unknown;
    }
    auto const position = m_positions.find(handle_key(*own));
    if (position == m_positions.end()) {
        return unknown;
    }
    auto const& items = document->render.items;
    if (++m_query == 0) {
        std::fill(m_excluded_stamp.begin(), m_excluded_stamp.end(), 0);
        m_query = 1;
    }
    for (std::size_t j = position->second + 1; j < m_rectangles.size(); ++j) {
        Entry const& e = m_rectangles[j];
        if (e.skip || !(e.width > 0) || !(e.height > 0)) {
            continue;
        }
        if (!(rect.x < e.x + e.width && rect.x + rect.width > e.x && rect.y < e.y + e.height
                && rect.y + rect.height > e.y)) {
            continue;
        }
        // Content of the element itself and of layered elements moves with them.
        if (excluded(*document, m_list[j], *own, layered)) {
            continue;
        }
        if (!covering) {
            return 1;
        }
        std::uint64_t const node = brindle::hit::nearest_node_id(*document, items.item(m_list[j]).element);
        if (node == 0) {
            return -1;
        }
        auto const id = static_cast<std::int64_t>(node);
        if (std::find(covering->begin(), covering->end(), id) == covering->end()) {
            if (covering->size() >= limit) {
                return -1;
            }
            covering->push_back(id);
        }
    }
    return covering && !covering->empty() ? 1 : 0;
}

bool PaintOrder::excluded(brindle::document::Document const& document, RenderItemHandle handle, RenderItemHandle own,
    ElementSet const& layered)
{
    auto const& items = document.render.items;
    // The items whose answer is not known in this test yet, nearest first.
    std::vector<std::uint32_t> open;
    std::uint8_t answer = 0;
    for (std::optional<RenderItemHandle> at = handle; at && items.is_live(*at); at = items.item(*at).parent) {
        if (at->index < m_excluded_stamp.size() && m_excluded_stamp[at->index] == m_query) {
            answer = m_excluded[at->index];
            break;
        }
        if (*at == own || layered.contains(items.item(*at).element)) {
            answer = 1;
            open.push_back(at->index);
            break;
        }
        open.push_back(at->index);
    }
    for (std::uint32_t index : open) {
        if (index < m_excluded_stamp.size()) {
            m_excluded_stamp[index] = m_query;
            m_excluded[index] = answer;
        }
    }
    return answer != 0;
}

}
