/*
 * Undoes the merge of a style attribute into an element's declared style, and answers two
 * read-only questions, on var() in a style and on an element's attributes.
 */
#include "brindle/element/patch_styles.h"

#include "base/check.h"

namespace brindle::element {

void restore_base_style(std::vector<ElementRecord>& elements, ElementId id)
{
    BASE_CHECK(id < elements.size());
    auto& record = elements[id];
    if (!record.element_fields().cascaded_style_valid) {
        return;
    }
    // The flag can be set with no style stored: the element then goes back to an empty style.
    record.edit_element_fields().style.assign(
        record.edit_element_fields().cascaded_style ? *record.edit_element_fields().cascaded_style : style::Style {});
    // With the flag cleared, a second call returns early and leaves the style alone.
    record.edit_element_fields().cascaded_style_valid = 0;
}

bool has_var_declarations(style::Style const& style)
{
    // Resolving var() in place clears the declarations' marks; the style keeps its own.
    if (style.var_resolved != 0) {
        return true;
    }
    for (auto const& [property, declaration] : style.properties) {
        if (declaration.has_var) {
            return true;
        }
    }
    return false;
}

bool attributes_equal_except_class(std::vector<ElementRecord> const& elements, ElementId id, AttributeMap const& other)
{
    BASE_CHECK(id < elements.size());
    auto next = other.begin();
    for (auto const& [name, value] : elements[id].element_fields().attributes) {
        if (name == "class") {
            continue;
        }
        // Both sides are walked in step, so equal attributes must come in the same order; a
        // skipped "class" does not move `next`.
        if (next == other.end() || next->first != name || next->second != value) {
            return false;
        }
        ++next;
    }
    // Entries left over in `other` are a difference too.
    return next == other.end();
}

}
