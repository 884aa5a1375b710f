#include <algorithm>
#include <array>
#include <utility>

#include "base/check.h"
#include "brindle/document/detail/html_element_kind.h"
#include "brindle/document/document.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {

using namespace element;

namespace {

// The children a table record attaches: its sections and captions, and (so that a
// `<style>` or `<script>` written inside a table still takes effect) column groups,
// columns, forms, inputs, scripts and styles.
bool table_takes_child(ElementRecord const& child)
{
    if (child.kind == kind_script || child.kind == kind_style) {
        return true;
    }
    if (!is_html_kind(child.kind)) {
        return false;
    }
    static constexpr std::array<std::uint32_t, 8> tags { string_id::builtin_id("caption"),
        string_id::builtin_id("thead"), string_id::builtin_id("tbody"), string_id::builtin_id("tfoot"),
        string_id::builtin_id("colgroup"), string_id::builtin_id("col"), string_id::builtin_id("form"),
        string_id::builtin_id("input") };
    return std::find(tags.begin(), tags.end(), child.tag) != tags.end();
}

std::string_view before_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

}

ElementId Document::create_element(std::uint8_t kind, base::ArenaOptional<ElementFields>* made_fields)
{
    BASE_CHECK(made_fields == nullptr || (!is_text_kind(kind) && *made_fields));
    ElementId id;
    if (!free_ids.empty()) {
        // A released record is already fresh; what it held went when it was released.
        id = free_ids.back();
        free_ids.pop_back();
        BASE_CHECK(id < elements.size());
        // A marked id given to another record would be skipped as a word.
        fresh_text_marks.clear();
        elements[id] = ElementRecord {};
        if (declared_style_memo) {
            declared_style_memo->forget(id);
        }
    } else {
        BASE_CHECK(elements.size() < UINT32_MAX);
        // Built in place: a record is large, and a move and the destruction of the source
        // would cost as much as the record's own set-up.
        if (made_fields != nullptr) {
            SharedStyle::Initial const style(plain_initial_style());
            BASE_CHECK(style.has_record());
            elements.emplace_back(kind, style, std::move(*made_fields));
        } else {
            elements.emplace_back();
        }
        id = static_cast<ElementId>(elements.size() - 1);
    }
    note_recycle_candidate(id);
    ElementRecord& record = elements[id];
    record.kind = kind;
    // Made at once for every kind that fills them, so that a reference read from an
    // element's fields stays its own when a field is written.
    // The record is fresh: its fields are made here, in line, in the document's arena.
    if (made_fields != nullptr) {
        // A fresh record at the end took them as it was built.
        if (*made_fields) {
            record.fields = std::move(*made_fields);
        }
    } else if (!is_text_kind(kind)) {
        make_element_fields(record.fields);
    }
    if (!is_text_kind(kind)) {
        record.children.use_arena(child_lists);
    }
    // A kind given a set-up here is left out of `detail::plain_element_kinds`.
    switch (kind) {
    case kind_image:
        record.computed_style = SharedStyle::initial_with_display(display_inline_block);
        record.edit_element_fields().replaced_state.emplace<ImageSource>();
        break;
    case kind_svg:
        record.computed_style = SharedStyle::initial_with_display(display_inline_block);
        record.edit_element_fields().replaced_state.emplace<SvgState>();
        has_svg = 1;
        break;
    case kind_input:
        record.edit_element_fields().replaced_state.emplace<FormControlState>();
        break;
    case kind_before:
    case kind_after:
        record.tag = kind == kind_before ? string_id::builtin_id("-tag-before") : string_id::builtin_id("-tag-after");
        record.edit_element_fields().replaced_state.emplace<GeneratedContentState>();
        has_generated_children = 1;
        break;
    case kind_text:
    case kind_space: {
        // OPTIMIZATION: the shared initial record, fetched once; a page makes a record per
        // word.
        static SharedStyle const text_initial = SharedStyle::initial_with_display(display_inline_text);
        record.computed_style = text_initial;
        break;
    }
    default:
        break;
    }
    return id;
}

namespace {

// Gives the new element `id` its tag name as `create_html_element` does.
void name_html_element(std::vector<ElementRecord>& elements, string_id::StringIdTable& names, ElementId id,
    std::string_view tag_name, std::optional<std::uint32_t> tag_id)
{
    if (!tag_id) {
        Element::set_tag_name(elements, names, id, tag_name);
    } else if (is_html_kind(elements[id].kind)) {
        // As `set_tag_name` gives it: only the HTML kinds keep a tag.
        elements[id].tag = *tag_id;
    }
}

}

ElementId Document::create_html_element(string_id::StringIdTable& names, std::string_view tag_name,
    element::AttributeMap&& attributes, std::optional<std::uint32_t> tag_id, element::AttributeText text)
{
    ElementId id = create_element(detail::html_element_kind(tag_name, tag_id));
    name_html_element(elements, names, id, tag_name, tag_id);
    Element::set_attributes(elements, names, id, quirks_mode, std::move(attributes), text);
    return id;
}

ElementId Document::create_element_record(std::string_view text, bool is_space)
{
    ElementId id = create_element(is_space ? kind_space : kind_text);
    elements[id].text.assign(before_nul(text));
    return id;
}

void Document::append_child(ElementId parent, ElementId child)
{
    ElementRecord& parent_record = element(parent);
    ElementRecord& child_record = element(child);
    if (parent_record.kind == kind_table && !table_takes_child(child_record)) {
        return;
    }
    if (parent_record.kind == kind_script) {
        std::string gathered;
        collect_text(child, gathered);
        elements[parent].text += gathered;
        return;
    }
    if (parent_record.kind == kind_style) {
        if (child_record.kind == kind_text || child_record.kind == kind_space) {
            parent_record.edit_element_fields().style_text_children.push_back(child);
        }
        return;
    }
    if (parent_record.kind >= kind_text) {
        return;
    }
    // NOTE: a child that is the parent or one of its ancestors would make the walks over
    // the tree endless; it is refused like any other unattachable child. Only a child with
    // children can be an ancestor, so fresh records cost nothing here.
    if (child == parent) {
        return;
    }
    if (!child_record.children.empty()) {
        std::optional<ElementId> up = parent_record.parent;
        for (std::size_t steps = 0; up && steps <= elements.size(); ++steps) {
            if (*up == child) {
                return;
            }
            up = elements[*up].parent;
        }
    }
    // A parent left behind may still list the child: the next recycling looks there too.
    if (child_record.parent && *child_record.parent != parent) {
        note_recycle_candidate(*child_record.parent);
    }
    child_record.parent = parent;
    parent_record.children.push_back(child);
}

void Document::remove_child(ElementId parent, ElementId child)
{
    ElementRecord& parent_record = element(parent);
    ElementRecord& child_record = element(child);
    if (!is_html_kind(parent_record.kind) || child_record.parent != parent) {
        return;
    }
    child_record.parent.reset();
    erase(parent_record.children, child);
    note_recycle_candidate(child);
}

void Document::collect_text(ElementId id, std::string& output) const
{
    // Iterative: trees of any depth reach here through patching and tests.
    struct Frame {
        ElementId id;
        std::size_t next_child;
    };
    std::vector<Frame> stack;
    auto visit = [&](ElementId at) {
        ElementRecord const& record = element(at);
        if (is_text_kind(record.kind)) {
            output += record.text;
        } else if (record.kind != kind_script && record.kind != kind_style && !record.children.empty()) {
            stack.push_back({ at, 0 });
        }
    };
    visit(id);
    while (!stack.empty()) {
        Frame& top = stack.back();
        auto const& children = elements[top.id].children;
        if (top.next_child == children.size()) {
            stack.pop_back();
            continue;
        }
        ElementId next = children[top.next_child++];
        visit(next);
    }
}

std::optional<ElementId> Document::find_counter_scope(ElementId id, std::uint32_t name) const
{
    ElementId at = id;
    for (std::size_t steps = 0; steps <= elements.size(); ++steps) {
        ElementRecord const& record = element(at);
        if (record.element_fields().counters.contains(name)) {
            return at;
        }
        if (!record.parent) {
            return std::nullopt;
        }
        auto const& siblings = element(*record.parent).children;
        auto position = std::find(siblings.begin(), siblings.end(), at);
        // A record whose parent does not list it searches every sibling, last first.
        std::size_t end = position == siblings.end() ? siblings.size() : std::size_t(position - siblings.begin());
        for (std::size_t i = end; i > 0; --i) {
            if (element(siblings[i - 1]).element_fields().counters.contains(name)) {
                return siblings[i - 1];
            }
        }
        at = *record.parent;
    }
    return std::nullopt;
}

std::string Document::counter_text(string_id::StringIdTable& names, ElementId id, std::string_view name) const
{
    std::uint32_t name_id = names.intern(name);
    std::optional<ElementId> scope = find_counter_scope(id, name_id);
    if (!scope) {
        return "0";
    }
    return std::to_string(element(*scope).element_fields().counters.at(name_id));
}

std::optional<ElementId> Document::first_attached(std::span<ElementId const> ids) const
{
    if (ids.empty()) {
        return std::nullopt;
    }
    if (!root) {
        return ids.front();
    }
    for (ElementId id : ids) {
        std::optional<ElementId> at = id;
        for (std::size_t steps = 0; at && steps <= elements.size(); ++steps) {
            if (*at == *root) {
                return id;
            }
            at = element(*at).parent;
        }
    }
    return std::nullopt;
}

namespace {

void hold(Document& document, std::optional<ElementId>& slot, std::optional<ElementId> id)
{
    if (id) {
        ElementRecord& record = document.element(*id);
        if (record.refcounted && record.ref_count() < UINT32_MAX) {
            ++record.edit_ref_count();
        }
    }
    std::optional<ElementId> old = std::exchange(slot, id);
    if (old) {
        document.release_element(*old);
    }
}

}

void Document::hold_hover_element(std::optional<ElementId> id) { hold(*this, patching.held_elements[0], id); }

void Document::hold_second_element(std::optional<ElementId> id) { hold(*this, patching.held_elements[1], id); }

void Document::release_element(ElementId id)
{
    ElementRecord& record = element(id);
    if (!record.refcounted) {
        return;
    }
    std::uint32_t& count = record.edit_ref_count();
    if (count > 0) {
        --count;
    }
    if (count > 0) {
        return;
    }
    // The anonymous elements listed under it are released with their own items; the list
    // goes with it, and its id leaves its anonymous parent's list before it is taken again.
    auto& listed = render.anonymous_children;
    listed.erase(id);
    if (record.parent) {
        if (auto under = listed.find(*record.parent); under != listed.end()) {
            std::erase(under->second, id);
            if (under->second.empty()) {
                listed.erase(under);
            }
        }
    }
    record = ElementRecord::make(kind_generic);
    free_ids.push_back(id);
    refcounted_elements.erase(id);
}

}
