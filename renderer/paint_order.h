#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/element/element_record.h"
#include "renderer/layer_eligibility.h"
#include "renderer/layer_tracks.h"

namespace renderer {

using brindle::element::RenderItemHandle;

// What a recorded paint order was drawn from: the layout document built, the paint state
// of its content (patches, hover and active states, the paint-limit clean-up) and the
// layouts run.
struct PaintOrderKey {
    std::uint64_t document_id { 0 };
    std::uint64_t paint_generation { 0 };
    std::uint64_t layout_count { 0 };

    bool operator==(PaintOrderKey const&) const = default;
};

// The render items of the last recording paint in drawing order, and the overlap test
// that answers from them: what is painted after an element and covers a rectangle. The
// painted rectangles are worked out once per recorded order, on the first test after it.
class PaintOrder {
public:
    // The recorded order; empty before the first recording and while there is no document.
    std::vector<RenderItemHandle> const& list() const { return m_list; }
    std::optional<PaintOrderKey> const& key() const { return m_key; }
    // Whether the list was recorded for `key`.
    bool is_current(PaintOrderKey const& key) const { return m_key && *m_key == key; }
    // A new recording for `key` replaces the list.
    void store(std::vector<RenderItemHandle> recorded, PaintOrderKey const& key);
    // No document: the list empties and the key stays.
    void clear_list()
    {
        m_list.clear();
        m_rectangles_key.reset();
    }

    // Whether content painted after `element` covers `rect` (document coordinates): 1 when
    // it does, 0 when nothing does, -1 when it cannot be told (no document, no element or
    // paint position, and with `covering`: more than `limit` covering nodes, or a covering
    // element without a node id). Left out are what lies inside the element and inside
    // the elements of `layered`, what is clipped away by an overflow-clipping ancestor,
    // white space, hidden content and content of an opacity of 0 or less. Edges that only
    // touch do not cover. With `covering`, the node ids of the covering content are
    // appended once each.
    int later_painted_overlaps(brindle::document::Document const* document, std::optional<ElementId> element,
        Rect const& rect, ElementSet const& layered, std::vector<std::int64_t>* covering, std::size_t limit);

private:
    struct Entry {
        float x { 0 };
        float y { 0 };
        float width { 0 };
        float height { 0 };
        bool skip { true };
    };
    static std::uint64_t handle_key(RenderItemHandle handle)
    {
        return std::uint64_t { handle.index } << 32 | handle.generation;
    }
    void rebuild_rectangles(brindle::document::Document const& document);
    // Whether the item lies in `own` or in a layered element, remembered per test.
    bool excluded(brindle::document::Document const& document, RenderItemHandle handle, RenderItemHandle own,
        ElementSet const& layered);

    std::vector<RenderItemHandle> m_list;
    std::optional<PaintOrderKey> m_key;
    // The rectangles of `m_list`, one an entry, for `m_rectangles_key`.
    std::optional<PaintOrderKey> m_rectangles_key;
    std::vector<Entry> m_rectangles;
    // A live handle's first position in `m_list`.
    std::unordered_map<std::uint64_t, std::size_t> m_positions;
    // By item index: the test that last answered for it, and its answer.
    std::vector<std::uint32_t> m_excluded_stamp;
    std::vector<std::uint8_t> m_excluded;
    std::uint32_t m_query { 0 };
};

}
