/*
 * Applies edit commands to nodes that already have a slot: apply_edit picks the method by the
 * command's op, and that method checks, charges and changes the node. Walks and scans are paid for
 * through charge_work, and refusals over names or limits are reported in violations. Alongside the
 * change, the methods note how it can be shown: changed_attributes and changed_texts collect what
 * can be patched in place, while clearing patchable gives that up for the document. Changes to
 * detached nodes leave this record alone. Slots 0 to 2 hold fixed nodes, which are never moved or
 * freed here.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "css/theme_variables.h"
#include "css/value_text.h"
#include "shadow/shadow_document.h"
#include "widget-sandbox/json/json_writer.h"

namespace shadow {

namespace {

// Measures a sheet by its opening braces, so nested blocks count too: "@media x{a{}}" counts as 2.
uint64_t count_braces(std::string_view text)
{
    return static_cast<uint64_t>(std::count(text.begin(), text.end(), '{'));
}

}

// Updates the first attribute of that name in place, or appends a new one. Names are compared
// exactly, including case.
void set_attribute(ShadowNode& node, std::string_view name, std::string_view value)
{
    for (auto& a : node.attributes) {
        if (a.name == name) {
            a.value = std::string(value);
            return;
        }
    }
    node.attributes.push_back({ std::string(name), std::string(value) });
}

void remove_attribute(ShadowNode& node, std::string_view name)
{
    std::erase_if(node.attributes, [&](Attribute const& a) { return a.name == name; });
}

// Records that an attribute changed, by name only and not by value. Once patchable is false there
// is nothing left to record, so it returns before the walk.
void ShadowDocument::note_attribute_change(Slot slot, std::string_view name)
{
    if (!patchable) {
        return;
    }
    // Changes of detached nodes need nothing.
    Slot top = slot;
    uint64_t steps = 0;
    // Climbs to slot 0. Stopping at a node without a parent leaves top nonzero, which marks the
    // node as detached.
    while (top != 0) {
        auto const& node = live_node_at(slots, top);
        if (!node.parent) {
            break;
        }
        top = *node.parent;
        ++steps;
    }
    if (!charge_work(steps) || top != 0) {
        return;
    }
    auto const& node = live_node_at(slots, slot);
    // Only these attributes can be patched; SVG paint attributes all can.
    if (!node.is_element() || (node.svg == 0 && name != "src" && name != "class" && name != "style")) {
        patchable = false;
        return;
    }
    // One entry per node gathers the names changed on it, so several edits to the same node share
    // it.
    auto& entry = changed_attributes[node.id];
    entry.slot = slot;
    entry.names.emplace(name);
}

// Takes the parent apart from the child because callers use it before unlinking the old parent and
// before linking the new one. No parent means nothing visible changes.
void ShadowDocument::note_child_change(std::optional<Slot> parent, Slot slot)
{
    if (!parent || !patchable) {
        return;
    }
    if (!connected_charged(*parent)) {
        return;
    }
    // Only text children can be patched in place.
    if (live_node_at(slots, slot).kind != NodeKind::Text) {
        patchable = false;
        return;
    }
    // The entry names the parent, not the text node, so edits to several texts under one parent
    // fall together.
    changed_texts[live_node_at(slots, *parent).id] = *parent;
}

// Tells whether the slot hangs below slot 0 and charges for the climb, even when the answer is no.
// False can also mean that the charge was refused, so callers that must stop then test failed
// afterwards.
bool ShadowDocument::connected_charged(Slot slot)
{
    uint64_t steps = 0;
    bool connected = true;
    while (slot != 0) {
        auto const& node = live_node_at(slots, slot);
        if (!node.parent) {
            connected = false;
            break;
        }
        slot = *node.parent;
        ++steps;
    }
    return charge_work(steps) && connected;
}

// Cuts the link to the parent on both sides and keeps the node's own children. Does nothing for a
// node without a parent.
void ShadowDocument::detach(Slot slot)
{
    auto& node = live_node_at_mut(slots, slot);
    if (!node.parent) {
        return;
    }
    auto& siblings = live_node_at_mut(slots, *node.parent).children;
    // The result is not used: the unlinking is completed either way, so the parent's list and the
    // child's parent never disagree. edit_ins looks at failed afterwards.
    charge_work(siblings.size());
    std::erase(siblings, slot);
    live_node_at_mut(slots, slot).parent.reset();
}

// Releases the node and everything below it, with what the document and host hold for them. It
// doesn't touch the list of the root's parent, so the root must be detached first, or that list
// would keep a slot that is gone.
void ShadowDocument::remove_subtree(Slot root, ShadowHost& host)
{
    // An explicit stack: the subtree may be as deep as the tree allows, and a detached
    // chain built bottom-up is bounded only by the node limit.
    std::vector<Slot> stack { root };
    while (!stack.empty()) {
        Slot const slot = stack.back();
        stack.pop_back();
        auto& node = live_node_at_mut(slots, slot);
        // Its canvas.
        if (auto canvas = canvases.find(node.id); node.id != 0 && canvas != canvases.end()) {
            // Copied out first, because erasing the entry ends the life of what the iterator
            // points to.
            uint32_t const handle = canvas->second.canvas_id;
            canvases.erase(canvas);
            host.forget_canvas(handle);
        }
        // Its size observation.
        host.unobserve_resize(node.id);
        auto& live = live_node_at_mut(slots, slot);
        // Its text.
        if (live.kind == NodeKind::Text || (live.is_element() && live.name == "textarea")) {
            // Replacing the old text by an empty one gives its share of the text budget back.
            charge_text(live.text, {});
        }
        // Its sheet.
        if (live.is_element() && live.name == "style") {
            // The smaller of the two is taken off, since the count is unsigned and would wrap:
            // with 3 counted and 5 braces in the sheet it stops at 0.
            stylesheet_rules -= std::min(stylesheet_rules, count_braces(live.text));
        }
        // Its children.
        std::vector<Slot> children = std::move(live.children);
        live.children.clear();
        for (Slot child : children) {
            live_node_at_mut(slots, child).parent.reset();
            stack.push_back(child);
        }
        // Its id and slot.
        NodeId const id = live_node_at(slots, slot).id;
        // The id is dropped only while it still points to this slot; an entry that leads to
        // another node stays.
        if (auto found = node_ids.find(id); found != node_ids.end() && found->second == slot) {
            node_ids.erase(found);
        }
        if (slot > 2) {
            free_slot(slot);
        }
    }
}

// An op not listed here changes nothing and reports nothing.
void ShadowDocument::apply_edit(
    std::string_view op, Slot slot, JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations)
{
    if (op == "attr") {
        edit_attr(slot, command, violations);
    } else if (op == "rattr") {
        edit_rattr(slot, command);
    } else if (op == "style") {
        edit_style(slot, command, violations);
    } else if (op == "css") {
        edit_css(slot, command, violations);
    } else if (op == "data") {
        edit_data(slot, command, violations);
    } else if (op == "ins") {
        edit_ins(slot, command, violations);
    } else if (op == "rm") {
        edit_rm(slot, host);
    } else if (op == "prop") {
        edit_prop(slot, command, host, violations);
    } else if (op == "call") {
        edit_call(slot, command, host, violations);
    } else if (op == "canvas") {
        edit_canvas(slot, command, host);
    }
}

void ShadowDocument::edit_attr(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations)
{
    std::string_view const name = string_member(command, "name");
    std::string_view const value = string_member(command, "value");
    // Event handlers and malformed names.
    if (is_event_handler_name(name) || !css::is_valid_node_name(name)) {
        std::string detail(texts::attribute_prefix);
        // At most 64 bytes of the refused name go into the report, whatever its length.
        detail.append(name.substr(0, 64));
        push_violation(violations, std::move(detail));
        return;
    }
    auto& node = live_node_at_mut(slots, slot);
    if (!charge_work(node.attributes.size())) {
        return;
    }
    // The attribute count.
    if (name != "style" && node.attributes.size() >= limits::attributes
        && std::none_of(
            node.attributes.begin(), node.attributes.end(), [&](Attribute const& a) { return a.name == name; })) {
        push_violation(violations, std::string(texts::attribute_count));
        return;
    }
    // The record gets the name in lower case, since note_attribute_change compares with lower-case
    // names. The node keeps the name as given.
    note_attribute_change(slot, css::ascii_lowercase_copy(name));
    auto& target = live_node_at_mut(slots, slot);
    // The style attribute lives as declarations.
    if (name == "style") {
        replace_declarations(target, value);
        return;
    }
    bool found = false;
    for (auto& a : target.attributes) {
        if (a.name == name) {
            a.value = std::string(value);
            found = true;
        }
    }
    if (!found) {
        target.attributes.push_back({ std::string(name), std::string(value) });
    }
    // Queued on each write of src, even with the same value, and by id rather than by slot. An img
    // inside SVG is left out.
    if (target.is_element() && target.name == "img" && name == "src" && target.svg == 0) {
        pending_images.push_back(target.id);
    }
    if (target.is_element() && target.name == "canvas" && target.svg == 0 && (name == "width" || name == "height")) {
        resize_canvas_from_attribute(slot, name, value, *m_host);
    }
}

// A removal is never recorded as a patch: on a connected node it clears patchable.
void ShadowDocument::edit_rattr(Slot slot, JsonValue const& command)
{
    std::string_view const name = string_member(command, "name");
    if (!charge_work(live_node_at(slots, slot).attributes.size())) {
        return;
    }
    if (connected_charged(slot)) {
        patchable = false;
    }
    // A refused charge looks like a detached node above, so this test is what stops the edit.
    if (failed) {
        return;
    }
    auto& node = live_node_at_mut(slots, slot);
    // The style attribute has its content here, so removing it means emptying the list.
    if (name == "style") {
        node.declarations.clear();
    }
    remove_attribute(node, name);
}

// Sets one declaration, or removes it when the value is empty or absent. An existing property is
// replaced at its old position, so the limit on declarations applies only to new ones.
void ShadowDocument::edit_style(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations)
{
    std::string_view const raw = string_member(command, "name");
    // Custom properties keep their case.
    std::string const property = raw.substr(0, 2) == "--" ? std::string(raw) : css::ascii_lowercase_copy(raw);
    if (!css::is_valid_property_name(property)) {
        push_violation(violations, std::string(texts::property_name));
        return;
    }
    // The host's theme variables on the root stay the host's.
    if (slot == 0 && css::is_reserved_theme_variable(property)) {
        return;
    }
    if (!charge_work(live_node_at(slots, slot).declarations.size())) {
        return;
    }
    note_attribute_change(slot, "style");
    std::string value(string_member(command, "value"));
    auto const* important = command.get("important");
    // An empty value must stay empty to mean removal; with the suffix added it would be stored as
    // a declaration.
    if (important != nullptr && important->is_bool() && important->as_bool() && !value.empty()) {
        value += " !important";
    }
    auto& declarations = live_node_at_mut(slots, slot).declarations;
    auto found = std::find_if(
        declarations.begin(), declarations.end(), [&](Declaration const& d) { return d.property == property; });
    if (!value.empty()) {
        if (found != declarations.end()) {
            found->value = std::move(value);
        } else if (declarations.size() < limits::declarations) {
            declarations.push_back({ property, std::move(value) });
        } else {
            push_violation(violations, std::string(texts::declaration_count));
        }
    } else if (found != declarations.end()) {
        declarations.erase(found);
    }
}

// Replaces the whole text of a style element and keeps stylesheet_rules, the total over the
// sheets, in step. Other nodes keep their content.
void ShadowDocument::edit_css(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations)
{
    std::string_view const text = string_member(command, "text");
    if (connected_charged(slot)) {
        patchable = false;
    }
    if (failed) {
        return;
    }
    auto& node = live_node_at_mut(slots, slot);
    if (!node.is_element() || node.name != "style") {
        return;
    }
    // Takes out the old sheet's share and adds the new one: with 10 counted, 4 in the old text and
    // 6 in the new, the total is 12.
    uint64_t const total = stylesheet_rules - std::min(stylesheet_rules, count_braces(node.text)) + count_braces(text);
    // A sheet is refused only if the total is over the limit and also grows, so a document already
    // above it can still swap in a smaller sheet.
    if (total > limits::stylesheet_rules && total > stylesheet_rules) {
        push_violation(violations, std::string(texts::stylesheet_limit));
        return;
    }
    stylesheet_rules = total;
    node.text = std::string(text);
}

void ShadowDocument::edit_data(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations)
{
    auto const& node = live_node_at(slots, slot);
    if (node.is_element()) {
        return;
    }
    std::string_view const data = string_member(command, "data");
    // Only Text nodes draw on the text budget; other nodes that aren't elements take their data
    // without a charge.
    if (node.kind == NodeKind::Text && !charge_text(node.text, data)) {
        push_violation(violations, std::string(texts::text_limit));
        return;
    }
    note_child_change(node.parent, slot);
    live_node_at_mut(slots, slot).text = std::string(data);
}

// Moves the node below a new parent. It is unlinked from the old one first, so a return before the
// linking further down leaves it detached, not back in its former place.
void ShadowDocument::edit_ins(Slot slot, JsonValue const& command, std::vector<JsonValue>& violations)
{
    // The fixed nodes stay.
    if (slot <= 2) {
        return;
    }
    // Must come before detach, which clears the parent this note is about.
    note_child_change(live_node_at(slots, slot).parent, slot);
    detach(slot);
    if (failed) {
        return;
    }
    // A missing or non-element parent leaves the node detached.
    NodeId const parent_id = convert_node_id(command.get("parent"));
    if (parent_id == 0) {
        return;
    }
    auto const parent = slot_of(parent_id);
    if (!parent || !live_node_at(slots, *parent).is_element()) {
        return;
    }
    note_child_change(parent, slot);
    // The new parent's depth; inside the moved node it stays detached.
    size_t met = 0;
    for (std::optional<Slot> at = *parent; at; at = live_node_at(slots, *at).parent) {
        if (*at == slot) {
            return;
        }
        ++met;
    }
    if (!charge_work(met)) {
        return;
    }
    // The moved subtree's height, with an explicit stack.
    size_t height = 0;
    uint64_t visited = 0;
    // The moved node itself counts as 1, so a node without children has height 1.
    std::vector<std::pair<Slot, size_t>> stack { { slot, 1 } };
    while (!stack.empty()) {
        auto const [at, depth] = stack.back();
        stack.pop_back();
        ++visited;
        height = std::max(height, depth);
        for (Slot child : live_node_at(slots, at).children) {
            stack.push_back({ child, depth + 1 });
        }
    }
    if (!charge_work(visited)) {
        return;
    }
    // A parent at depth 3 and a subtree of height 2 put the deepest node at 5, which is the sum
    // compared here.
    if (met + height > limits::tree_depth) {
        push_violation(violations, std::string(texts::tree_depth));
        return;
    }
    // Before a sibling of the same parent, or at the end.
    live_node_at_mut(slots, slot).parent = *parent;
    NodeId const before_id = convert_node_id(command.get("before"));
    if (before_id != 0) {
        // The moved node already names this parent but isn't in its list yet, so it would pass the
        // parent test; it is ruled out by slot. A sibling that is unknown or sits elsewhere sends
        // the node to the end.
        if (auto before = slot_of(before_id);
            before && *before != slot && live_node_at(slots, *before).parent == *parent) {
            auto& children = live_node_at_mut(slots, *parent).children;
            auto position = std::find(children.begin(), children.end(), *before);
            // The scan counts; past the work limit the node still goes in, at the end.
            bool const counted = charge_work(static_cast<uint64_t>(position - children.begin()) + 1);
            if (counted && position != children.end()) {
                children.insert(position, slot);
                return;
            }
        }
    }
    live_node_at_mut(slots, *parent).children.push_back(slot);
}

// The order is fixed: the note needs the parent, detach takes the node out of the parent's list,
// and only then may the slots be freed.
void ShadowDocument::edit_rm(Slot slot, ShadowHost& host)
{
    if (slot <= 2) {
        return;
    }
    note_child_change(live_node_at(slots, slot).parent, slot);
    detach(slot);
    remove_subtree(slot, host);
}

// Handles the form properties value, checked, selected, indeterminate and selectedIndex; other
// names have no effect. Nodes that aren't elements are skipped.
void ShadowDocument::edit_prop(
    Slot slot, JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations)
{
    std::string_view const name = string_member(command, "name");
    JsonValue const& value = command.member_or_null("value");
    if (!live_node_at(slots, slot).is_element()) {
        return;
    }
    if (name == "value") {
        std::string text;
        if (value.is_string()) {
            // A string is used as it is and null or a missing value gives an empty text. Other
            // values are written as JSON, so the number 5 becomes "5" and true becomes "true".
            text = value.as_string();
        } else if (!value.is_null()) {
            text = widget_sandbox::json::json_to_string(value);
            // The size budget counted strings only.
            size_estimate += text.size();
        }
        NodeId const id = live_node_at(slots, slot).id;
        // A textarea keeps its value as text, which falls under the text budget; other elements
        // keep it in the value attribute.
        if (live_node_at(slots, slot).name == "textarea") {
            if (!charge_text(live_node_at(slots, slot).text, text)) {
                push_violation(violations, std::string(texts::text_limit));
                return;
            }
            // Dropping children changes the structure and can't be patched, while a textarea
            // without children needs only its text replaced.
            if (!live_node_at(slots, slot).children.empty()) {
                patchable = false;
            } else if (patchable && connected_charged(slot)) {
                changed_texts[id] = slot;
            }
            // The old children are unlinked but not freed: they keep their ids and slots and can
            // be inserted again.
            std::vector<Slot> children = std::move(live_node_at_mut(slots, slot).children);
            live_node_at_mut(slots, slot).children.clear();
            for (Slot child : children) {
                live_node_at_mut(slots, child).parent.reset();
            }
            live_node_at_mut(slots, slot).text = text;
        } else {
            note_attribute_change(slot, "value");
            set_attribute(live_node_at_mut(slots, slot), "value", text);
        }
        // The host is told about detached controls too, but not about a text that the budget
        // refused.
        host.set_edit_value(id, text);
        return;
    }
    if (name == "checked" || name == "selected" || name == "indeterminate") {
        if (connected_charged(slot)) {
            patchable = false;
        }
        auto& node = live_node_at_mut(slots, slot);
        // Only a real true sets the attribute; the string "true" or the number 1 removes it.
        if (value.is_bool() && value.as_bool()) {
            set_attribute(node, name, "");
        } else {
            remove_attribute(node, name);
        }
        return;
    }
    if (name == "selectedIndex") {
        if (connected_charged(slot)) {
            patchable = false;
        }
        // -1 matches no option, so a missing, non-numeric or infinite value clears the selection.
        // Fractions are cut off, 1.9 giving 1, and the clamp comes before the cast because
        // converting a double outside the integer's range is undefined in C++.
        int64_t index = -1;
        if (value.is_number() && std::isfinite(value.as_number())) {
            double const number = std::trunc(value.as_number());
            index = static_cast<int64_t>(std::clamp(
                number, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
        }
        auto const children = live_node_at(slots, slot).children;
        uint64_t steps = children.size();
        for (Slot child : children) {
            steps += live_node_at(slots, child).attributes.size();
        }
        // The full cost is known before the first option changes, so a refused charge leaves the
        // old selection whole.
        if (!charge_work(steps)) {
            return;
        }
        int64_t position = 0;
        for (Slot child : children) {
            auto& option = live_node_at_mut(slots, child);
            // Only direct option children advance the position: among a text and two options,
            // index 1 means the second option.
            if (!option.is_element() || option.name != "option") {
                continue;
            }
            // Taken off each option first, so the chosen one doesn't end up with the attribute
            // twice.
            remove_attribute(option, "selected");
            if (position == index) {
                option.attributes.push_back({ "selected", "" });
            }
            ++position;
        }
    }
}

void ShadowDocument::edit_call(
    Slot slot, JsonValue const& command, ShadowHost& host, std::vector<JsonValue>& violations)
{
    std::string_view const method = string_member(command, "method");
    if (method == "show" || method == "showModal" || method == "showPopover") {
        auto const& node = live_node_at(slots, slot);
        // Showing something already open changes nothing, so neither layout_dirty nor patchable is
        // touched.
        if (std::none_of(
                node.attributes.begin(), node.attributes.end(), [](Attribute const& a) { return a.name == "open"; })) {
            live_node_at_mut(slots, slot).attributes.push_back({ "open", "" });
            layout_dirty = true;
            if (connected_charged(slot)) {
                patchable = false;
            }
        }
        return;
    }
    if (method == "close" || method == "hidePopover") {
        remove_attribute(live_node_at_mut(slots, slot), "open");
        layout_dirty = true;
        if (connected_charged(slot)) {
            patchable = false;
        }
        return;
    }
    // Methods not handled above go to the host, which gets the node's id rather than its slot,
    // along with the violations list to add to.
    host.invoke_method(*this, live_node_at(slots, slot).id, method, command.member_or_null("args"), violations);
}

}
