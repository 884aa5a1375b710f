#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brindle/document/document.h"
#include "brindle/hit/element_rect.h"
#include "brindle/render_item/render_item.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::hit {

using element::ElementId;
using render_item::RenderItemHandle;

// Script's offsetLeft, offsetTop and offsetParent of one render item: the border-box
// origin against the offset parent's padding box (or the document), rounded to whole
// pixels except for fixed boxes, body and html; the parent as its "data-kwid" node id (0
// for none).
struct ElementOffset {
    double x { 0 };
    double y { 0 };
    std::uint64_t parent { 0 };

    bool operator==(ElementOffset const&) const = default;
};
ElementOffset element_offset(document::Document const& document, RenderItemHandle handle);

// The "data-kwid" node id of the element or its nearest ancestor that carries one; 0 for
// none (or no element). With `rect` (and `context`) given and an id found, `rect` receives
// the `element_rect` of the element that carries the id.
std::uint64_t nearest_node_id(document::Document const& document, std::optional<ElementId> id,
    RectContext const* context = nullptr, BoxRect* rect = nullptr);

// The effective pointer-events value of the element: its declared text, trimmed; empty,
// inherit and unset take the parent's, initial and the root's are "auto". Script, style and
// text elements declare none and so take their parent's.
std::string pointer_events(document::Document const& document, string_id::StringIdTable& names, ElementId id);

}
