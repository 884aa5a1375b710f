#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brindle/document/document.h"
#include "brindle/patch/style_guards.h"

// Patches of live elements of a layout document: a whole new attribute set for one
// element with its selectors matched again, and the restyle that follows a patch.
namespace brindle::patch {

using AttributeMap = element::AttributeMap;

// Whether a change of property `name` only repaints (exact bytes).
bool is_paint_only_property(std::string_view name);

// Raises the document's patch generation, which skips 0 when it wraps.
void raise_patch_generation(document::Document& document);

// The element's matched rules ordered by rule identity, then by the applied flag.
std::vector<std::pair<css::Selector const*, std::uint8_t>> sorted_matched_selectors(
    document::Document const& document, element::ElementId id);

// Gives element `id` exactly `attributes`, drops what its last matching derived (generated
// ::before and ::after children, declared properties, matched rules, the copy of its rule
// style) and matches the document's sheets against the element alone; its children stay
// between the new ::before and ::after children. No computed style changes: the caller
// restyles. With `check`, true when the patch was paint-only: only "class" changed and
// every property the changed rules declare only repaints; `paint_level` (set to 0 first)
// then holds 1 (backgrounds, border colours, cursor), 3 (a text colour) or 0 (another
// paint-only property). Elements past the HTML kinds are left alone (false).
bool patch_attributes(document::Document& document, document::EngineContext& context, element::ElementId id,
    AttributeMap const& attributes, bool check, std::int32_t* paint_level = nullptr);

// Gives back the generated-content budget held by every element that nothing reaches any
// more: not the root's tree, a live render item, the parser nodes' elements, a template
// hole or a held element.
void release_detached_content(document::Document& document);

// What a restyle after a patch is given beside its three element lists.
struct RestyleSets {
    // Elements whose only change was their background colour (or animation marker), which no
    // child inherits.
    std::set<element::ElementId> const* background_parents { nullptr };
    // Elements whose style attribute changed only in opacity, transform or background.
    std::map<element::ElementId, PatchEntryRecord> const* compositor_patches { nullptr };
    // Elements restyled without their descendants.
    std::set<element::ElementId> const* width_only { nullptr };
};

// Whether the document's position stamp is current: no layout-relevant change since the
// last layout moved an element's position kind.
bool position_stamp_current(document::Document const& document);
// Makes the stamp current, as a layout does.
void make_position_stamp_current(document::Document& document);

// Brings the computed styles of the listed elements (and of their subtrees, except for
// width-only elements) up to date, restyling each subtree once through its topmost listed
// element, then keeps the render tree when `paint_only` and there is one, else builds it
// again. Elements of `changed` in `sets.compositor_patches` take their change in place
// unless a listed ancestor restyles them; topmost elements in `sets.background_parents`
// recompute only their background colour. A `paint_only` restyle without `created`
// elements keeps a current position stamp current while no restyled element's position
// kind changes.
void restyle_patched(document::Document& document, document::EngineContext& context,
    std::span<element::ElementId const> changed, std::span<element::ElementId const> created, bool paint_only,
    std::span<element::ElementId const> texts, RestyleSets sets = {});

}
