/*
 * Sets or clears one pseudo-class id on an element and its ancestors, following parent links
 * upward until there is no parent or the id lies outside the element list. Both walks report
 * whether a record changed, so repeating the same call at once returns false.
 */
#include "brindle/hit/interaction_states.h"

#include <algorithm>

#include "brindle/string_id/builtin_names.h"

namespace brindle::hit {

std::uint32_t active_state() { return string_id::builtin_id("active"); }

std::uint32_t hover_state() { return string_id::builtin_id("hover"); }

bool add_state_chain(document::Document& document, ElementId id, std::uint32_t state)
{
    bool changed = false;
    // A parent walk, not recursion: the chain can be as deep as the document.
    for (std::optional<ElementId> at = id; at && *at < document.elements.size(); at = document.elements[*at].parent) {
        auto& record = document.elements[*at];
        if (!element::is_html_kind(record.kind)) {
            continue;
        }
        // The read-only lookup comes first, so an element that already carries the state gets no
        // duplicate and is not opened for editing.
        if (std::find(
                record.element_fields().pseudo_classes.begin(), record.element_fields().pseudo_classes.end(), state)
            == record.element_fields().pseudo_classes.end()) {
            record.edit_element_fields().pseudo_classes.push_back(state);
            changed = true;
        }
    }
    return changed;
}

bool remove_state_chain(document::Document& document, ElementId id, std::uint32_t state)
{
    bool changed = false;
    for (std::optional<ElementId> at = id; at && *at < document.elements.size(); at = document.elements[*at].parent) {
        // The erase has to run at every level, so its result is folded in with |=, which does not
        // short-circuit once changed is true.
        changed |= element::erase_pseudo_class(document.elements[*at].edit_element_fields().pseudo_classes, state) != 0;
    }
    return changed;
}

}
