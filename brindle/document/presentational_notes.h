#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brindle/element/element_record.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {

// Whether the presentational pass over an element goes on to its children.
enum class HintSubtree : std::uint8_t { Skip, Visit };

// The elements of the page build that the presentational pass acts on, in the order the
// build made them, so that the pass over the new document (`from_html`'s, at its root)
// visits those alone instead of every element and word. The build calls `note_element` and
// `note_subtree` for each element it makes.
// NOTE: made only by the build of an empty document that gives every element a new id at
// the end of the list: then a parent's id is below its children's, and a subtree's ids are
// one stretch. The pass takes them only while the list holds no record made after the
// build, and lets them go at its first visit of the build's root.
// Belongs to its document's thread.
struct PresentationalNotes {
    enum class State : std::uint8_t { None, Building, Built, Spoiled };

    // As the build makes element `id`, the last of `elements`; `enabled` from the engine
    // context.
    // OPTIMIZATION: in line, and only the kinds that may act leave it: a page has an
    // element per tag.
    void note_element(std::uint8_t enabled, std::vector<element::ElementRecord> const& elements, element::ElementId id)
    {
        if (state != State::Building || std::size_t(id) + 1 != elements.size()) [[unlikely]] {
            note_element_otherwise(enabled, elements.size(), id);
            if (state != State::Building) {
                return;
            }
        }
        if (may_act(elements[id])) {
            note_if_acting(elements[id], id);
        }
    }
    // Once the build has made the subtree of element `id`, `size` records in all.
    void note_subtree(std::size_t size, element::ElementId id)
    {
        if (state == State::Building && id == root) {
            state = State::Built;
            end = size;
        }
    }

    std::vector<element::ElementId> elements;
    // The size of the document's list when the build of `root` ended.
    std::size_t end { 0 };
    element::ElementId root { 0 };
    State state { State::None };

private:
    // Whether the pass over an element like `record` may do anything beside going on to its
    // children: its kind is one the pass acts on, or it is an svg.
    static bool may_act(element::ElementRecord const& record)
    {
        using namespace element;
        constexpr std::uint32_t kinds = 1u << kind_base | 1u << kind_division | 1u << kind_font | 1u << kind_image
            | 1u << kind_link | 1u << kind_paragraph | 1u << kind_table | 1u << kind_table_cell | 1u << kind_title
            | 1u << kind_table_row | 1u << kind_svg | 1u << kind_input | 1u << kind_select | 1u << kind_textarea
            | 1u << kind_style;
        static_assert(kind_cdata < 32);
        // Worked out while compiling: called at run time, it would search the built-in names.
        constexpr std::uint32_t svg = string_id::builtin_id("svg");
        return ((kinds >> record.kind) & 1) != 0 || record.tag == svg;
    }
    // `note_element` for a record that may act: kept when it does.
    void note_if_acting(element::ElementRecord const& record, element::ElementId id);
    // `note_element` but for the usual case (a build under way, an id at the end): starts
    // with the first element of an empty document, or lets go of what a later build makes
    // untrue.
    void note_element_otherwise(std::uint8_t enabled, std::size_t size, element::ElementId id);
};

}
