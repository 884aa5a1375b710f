/*
 * Maps attribute and text changes addressed by node id onto template holes and has those holes
 * patched. A caller builds the id map with index_node_ids and passes it with its records to
 * patch_properties. There a record leads from node id to element, and through the element_holes
 * index to the one hole it fits; values that differ from the hole's text go on together to
 * apply_hole_patch. Mapping ends before anything is applied, so one record that cannot be mapped
 * refuses the whole batch. The index stays in the document's patching state between calls and is
 * built when found empty.
 */
#include "brindle/patch/property_patch.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/hole_patch.h"

namespace brindle::patch {
namespace {

using document::Document;
using element::ElementId;

// Appends to whatever the map holds, so it must start from an empty map: an index filed twice
// would look like two fitting holes in map_records and refuse the record.
void build_element_holes(Document& document)
{
    auto& map = document.patching.element_holes;
    auto const& holes = document.ensure_hole_index().template_holes;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        auto const& hole = holes[i];
        std::optional<ElementId> owner;
        // A text hole belongs to the parent of its first element. One with no elements gets no
        // owner, so no record can find it.
        if (hole.is_text) {
            if (!hole.elements.empty()) {
                owner = document.element(hole.elements.front()).parent;
            }
        } else {
            owner = hole.element;
        }
        if (owner) {
            map[*owner].push_back(i);
        }
    }
}

// The hole patches of the records, or nothing when one cannot be mapped.
std::optional<std::vector<HolePatch>> map_records(
    Document& document, std::map<std::int64_t, ElementId> const& node_ids, std::span<PropertyRecord const> records)
{
    if (document.patching.element_holes.empty()) {
        build_element_holes(document);
    }
    auto const& holes = document.ensure_hole_index().template_holes;
    std::vector<std::uint8_t> claimed(holes.size(), 0);
    std::vector<HolePatch> patches;
    for (auto const& record : records) {
        auto element = node_ids.find(record.node);
        if (element == node_ids.end()) {
            return std::nullopt;
        }
        auto entry = document.patching.element_holes.find(element->second);
        if (entry == document.patching.element_holes.end()) {
            return std::nullopt;
        }
        std::optional<std::size_t> fitting;
        for (std::size_t index : entry->second) {
            auto const& hole = holes[index];
            bool fits = record.kind != 0 ? hole.is_text != 0 : hole.is_text == 0 && hole.attribute_name == record.name;
            // Two fitting holes leave it open which one the record means, as with text on both
            // sides of a child element.
            if (fits && fitting) {
                return std::nullopt;
            }
            if (fits) {
                fitting = index;
            }
        }
        if (!fitting || claimed[*fitting]) {
            return std::nullopt;
        }
        auto const& hole = holes[*fitting];
        // A "<" could open a tag, and the hole's own quote would end the attribute value early.
        if (record.value.find('<') != std::string::npos
            || (!hole.is_text && record.value.find(hole.quote) != std::string::npos)) {
            return std::nullopt;
        }
        if (hole.is_text
            && (hole.elements.empty() || document.element(hole.elements.front()).parent != element->second)) {
            return std::nullopt;
        }
        // Claimed even when the value is unchanged, so a second record for this hole is refused
        // whatever it holds.
        claimed[*fitting] = 1;
        // With no differing value the list stays empty, which is still an answer and not a
        // refusal.
        if (hole.span_text != record.value) {
            patches.push_back({ *fitting, record.value });
        }
    }
    std::sort(patches.begin(), patches.end(), [](auto const& a, auto const& b) { return a.hole < b.hole; });
    return patches;
}

}

std::int64_t leading_decimal(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulated negatively, so that the most negative value fits.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        std::int64_t digit = text[at] - '0';
        // Clamps before the multiplication can overflow. From -922337203685477580, a digit 8 gives
        // exactly the lowest value, while a digit 9 has the bound -922337203685477579 and clamps;
        // a clamped value stays clamped for further digits.
        value = value < (lowest + digit) / 10 ? lowest : value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // The lowest value has no positive counterpart in 64 bits, so it becomes the highest one.
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::map<std::int64_t, ElementId> index_node_ids(Document const& document)
{
    std::map<std::int64_t, ElementId> ids;
    if (!document.root) {
        return ids;
    }
    std::vector<ElementId> stack { *document.root };
    while (!stack.empty()) {
        ElementId id = stack.back();
        stack.pop_back();
        auto const& record = document.element(id);
        // Decides only for the root, since children are checked before they are pushed.
        if (!element::is_html_kind(record.kind)) {
            continue;
        }
        if (auto found = record.element_fields().attributes.find("data-kwid");
            found != record.element_fields().attributes.end()) {
            std::string_view value = found->second;
            // Keys mostly rise in document order: the end is the place to try first.
            ids.insert_or_assign(ids.end(), leading_decimal(value.substr(0, value.find('\0'))), id);
        }
        // Only elements carry keys: words and spaces are left where they are.
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            if (element::is_html_kind(document.element(*child).kind)) {
                stack.push_back(*child);
            }
        }
    }
    return ids;
}

bool patch_properties(Document& document, document::EngineContext& context,
    std::map<std::int64_t, ElementId> const& node_ids, std::span<PropertyRecord const> records, std::uint8_t& changed)
{
    raise_patch_generation(document);
    document.patching.layout_kept = 0;
    document.patching.redraw_in_place = 0;
    document.patching.redraw_list.clear();
    bool answer = false;
    if (document.root && document.styles_set_up && document.ensure_hole_index().holes_ready) {
        if (auto patches = map_records(document, node_ids, records)) {
            answer = apply_hole_patch(document, context, *patches, changed) == patch_applied;
        }
    }
    // Runs after a refusal too, as do the generation raise and the resets above.
    release_detached_content(document);
    return answer;
}

}
