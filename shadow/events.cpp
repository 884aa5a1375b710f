/*
 * Builds the JSON records sent for pointer, details and image events, and answers what control a
 * click may edit. Pointer and toggle records share one builder, which adds the form state of the
 * target when the tree still has it. The toggle path runs in two steps: the "open" attribute is
 * flipped first, then the returned result is turned into a record. The image pass empties the
 * document's queue and sorts its nodes into finished records and nodes that wait for a size.
 * Document flags and pending violations are changed in place, so the caller picks them up from the
 * document.
 */
#include "shadow/events.h"

#include <algorithm>
#include <unordered_set>

#include "css/value_text.h"

namespace shadow {

// Fields are written in a fixed order, and the optional ones are left out instead of being written
// as null or zero. The target need not exist: its id is recorded in either case, and only the form
// state depends on finding it.
JsonValue pointer_event_json(ShadowDocument const& document, std::string_view type, NodeId target, float origin_x,
    float origin_y, PointerSample const& sample)
{
    JsonValue record = JsonValue::object();
    record.set_str("type", type);
    record.set_f64("targetId", static_cast<double>(target));
    record.set_f64("clientX", sample.client_x);
    record.set_f64("clientY", sample.client_y);
    // Page coordinates repeat the client ones; no scroll offset enters here.
    record.set_f64("pageX", sample.client_x);
    record.set_f64("pageY", sample.client_y);
    record.set_f64("offsetX", sample.client_x - static_cast<double>(origin_x));
    record.set_f64("offsetY", sample.client_y - static_cast<double>(origin_y));
    record.set_f64("movementX", sample.movement_x);
    record.set_f64("movementY", sample.movement_y);
    record.set_i32("button", sample.button);
    record.set_i32("buttons", sample.buttons);
    record.set_i32("detail", sample.detail);
    record.set_i32("modifiers", sample.modifiers);
    if (sample.related_id != 0) {
        record.set_f64("relatedId", static_cast<double>(sample.related_id));
    }
    // Names are compared with case, so "Click" gets no pointer fields. The search for
    // "pointercapture" is needed for names such as "gotpointercapture", which do not start with
    // "pointer".
    bool const pointer_fields = type.substr(0, 7) == "pointer" || type.find("pointercapture") != std::string_view::npos
        || type == "click" || type == "dblclick" || type == "contextmenu";
    if (pointer_fields) {
        // Id 1 is kept for the mouse, so touch index 0 becomes 2 and index 1 becomes 3. The sum is
        // done unsigned because a signed overflow would be undefined.
        int32_t const pointer_id
            = sample.is_mouse ? 1 : static_cast<int32_t>(static_cast<uint32_t>(sample.touch_index) + 2u);
        record.set_i32("pointerId", pointer_id);
        record.set_str("pointerType", sample.is_mouse ? "mouse" : "touch");
        record.set_bool("isPrimary", sample.is_primary);
        record.set_f64("pressure", sample.buttons != 0 ? 0.5 : 0);
        if (type == "click") {
            record.set_bool("defaultActions", true);
        }
    }
    // The form state of the target.
    auto const slot = document.slot_of(target);
    if (!slot) {
        return record;
    }
    auto const& node = live_node_at(document.slots, *slot);
    if (node.name != "input" && node.name != "select" && node.name != "button" && node.name != "textarea") {
        return record;
    }
    Attribute const* type_attribute = nullptr;
    bool checked = false;
    for (auto const& a : node.attributes) {
        if (a.name == "type") {
            type_attribute = &a;
        } else if (a.name == "checked") {
            // Presence alone counts: checked="false" still reports true.
            checked = true;
        }
    }
    if (type_attribute != nullptr) {
        // Case is folded but spaces stay, so "CheckBox" matches and " checkbox" does not.
        std::string const lowered = css::ascii_lowercase_copy(type_attribute->value);
        if (lowered == "radio" || lowered == "checkbox") {
            record.set_bool("checked", checked);
        }
    }
    if (node.name == "textarea") {
        record.set_str("value", node.text);
    } else {
        // There is no early exit, so with values "a" and "b" the record ends up with "b";
        // control_value() returns "a" for the same node.
        for (auto const& a : node.attributes) {
            if (a.name == "value") {
                record.set_str("value", a.value);
            }
        }
    }
    return record;
}

// Climbs from the clicked node to the nearest input or textarea and returns its id, or 0 when none
// is found or the control can't be typed into. Disabled, detached and non-text controls all give
// 0.
NodeId ShadowDocument::editable_control(NodeId id) const
{
    auto slot = slot_of(id);
    if (!slot) {
        return 0;
    }
    // The node and up to five ancestors.
    std::optional<Slot> at = *slot;
    int examined = 0;
    while (true) {
        // Tested before each visit, so six nodes at most are looked at: a control five levels
        // above the click is found, one six levels above is not.
        if (!at || examined == 6) {
            return 0;
        }
        auto const& node = live_node_at(slots, *at);
        ++examined;
        // An SVG element named "input" is passed over and the climb goes on to its parent.
        if (node.is_element() && node.svg == 0 && (node.name == "input" || node.name == "textarea")) {
            break;
        }
        at = node.parent;
    }
    auto const& control = live_node_at(slots, *at);
    std::string type;
    for (auto const& a : control.attributes) {
        if (a.name == "disabled") {
            return 0;
        }
        // The last "type" wins, trimmed and lowercased, so " Text " is accepted as "text".
        if (a.name == "type") {
            type = css::css_trim(css::ascii_lowercase_copy(a.value));
        }
    }
    // A textarea skips this check, so a "type" attribute on it has no effect.
    if (control.name == "input") {
        bool ok = false;
        for (std::string_view text_type : { "", "text", "search", "url", "tel", "email", "number" }) {
            ok |= type == text_type;
        }
        if (!ok) {
            return 0;
        }
    }
    if (!is_connected(slots, *at)) {
        return 0;
    }
    return control.id;
}

// The slot must be live. A textarea answers with its text, other nodes with their first "value"
// attribute, or an empty string without one.
std::string ShadowDocument::control_value(Slot slot) const
{
    auto const& node = live_node_at(slots, slot);
    if (node.name == "textarea") {
        return node.text;
    }
    for (auto const& a : node.attributes) {
        if (a.name == "value") {
            return a.value;
        }
    }
    return {};
}

}

namespace shadow {

// Each refusal returns before the attribute is edited, so an empty result means nothing was
// toggled.
std::optional<DetailsToggle> toggle_details(
    ShadowDocument& document, NodeId clicked, std::set<std::string> const& prevented_clicks)
{
    auto slot = document.slot_of(clicked);
    if (!slot) {
        return std::nullopt;
    }
    // Up to the summary; a prevented click on the way ends it.
    std::optional<Slot> at = *slot;
    while (true) {
        auto const& node = live_node_at(document.slots, *at);
        // Checked before the name, so a prevented click on the summary itself also stops the
        // toggle. Nodes above the summary are not checked.
        if (prevented_clicks.contains(std::to_string(node.id) + ":click")) {
            return std::nullopt;
        }
        if (node.name == "summary") {
            break;
        }
        at = node.parent;
        if (!at) {
            return std::nullopt;
        }
    }
    // The first summary child of a details element.
    Slot const summary = *at;
    auto const details_slot = live_node_at(document.slots, summary).parent;
    if (!details_slot || live_node_at(document.slots, *details_slot).name != "details") {
        return std::nullopt;
    }
    auto& details = live_node_at_mut(document.slots, *details_slot);
    std::optional<Slot> first_summary;
    for (Slot child : details.children) {
        auto const& node = live_node_at(document.slots, child);
        if (node.is_element() && node.name == "summary") {
            first_summary = child;
            break;
        }
    }
    // Also true when no summary element was found, since an empty optional never equals a slot.
    if (first_summary != summary) {
        return std::nullopt;
    }
    auto open = std::find_if(
        details.attributes.begin(), details.attributes.end(), [](Attribute const& a) { return a.name == "open"; });
    // This is the state after the toggle: no "open" attribute yet means the element opens now.
    bool const opened = open == details.attributes.end();
    if (opened) {
        details.attributes.push_back({ "open", "" });
    } else {
        details.attributes.erase(open);
    }
    NodeId const details_id = details.id;
    // A detached element leaves `patchable` as it was, yet the relayout is requested either way.
    if (is_connected(document.slots, *details_slot)) {
        document.patchable = false;
    }
    document.relayout_pending = true;
    return DetailsToggle { details_id, opened };
}

// The sample stays at 0,0, so the offsets are the negated origin: an origin of 3,4 gives -3,-4.
JsonValue toggle_event_json(ShadowDocument const& document, DetailsToggle const& toggle, float origin_x, float origin_y)
{
    PointerSample sample;
    sample.is_primary = true;
    JsonValue record = pointer_event_json(document, "toggle", toggle.details, origin_x, origin_y, sample);
    record.set_bool("open", toggle.opened);
    return record;
}

ImageEvents take_image_events(ShadowDocument& document, std::function<ImageStatus(std::string_view)> const& status,
    std::function<std::vector<std::string>()> const& take_loader_messages)
{
    ImageEvents events;
    // Emptying the queue up front leaves ids that are queued during the callbacks for the next
    // pass.
    std::vector<NodeId> const pending = std::exchange(document.pending_images, {});
    // An img created with a "src" and given another in the same batch is queued twice but
    // answered once.
    std::unordered_set<NodeId> visited;
    for (NodeId id : pending) {
        if (!visited.insert(id).second) {
            continue;
        }
        auto slot = document.slot_of(id);
        if (!slot || live_node_at(document.slots, *slot).name != "img") {
            continue;
        }
        std::string source;
        for (auto const& a : live_node_at(document.slots, *slot).attributes) {
            if (a.name == "src") {
                source = a.value;
            }
        }
        if (source.empty()) {
            continue;
        }
        // Without a zero byte find() gives npos and the whole source is passed. The view points
        // into a string local to this round, so `status` must not keep it.
        auto const answer = status(std::string_view(source).substr(0, source.find('\0')));
        // Drained after each question, whatever the answer, so the texts keep the order of the
        // images.
        for (auto& message : take_loader_messages()) {
            document.pending_violations.push_back(std::move(message));
        }
        if (answer.known) {
            // One positive dimension is enough to count as loaded.
            if (answer.natural_width > 0 || answer.natural_height > 0) {
                JsonValue record = JsonValue::object();
                record.set_str("type", "load");
                record.set_f64("targetId", static_cast<double>(id));
                record.set_f64("naturalWidth", static_cast<double>(answer.natural_width));
                record.set_f64("naturalHeight", static_cast<double>(answer.natural_height));
                events.records.push_back(std::move(record));
            } else {
                events.waiting.emplace_back(answer.image_id, id);
            }
        } else {
            JsonValue record = JsonValue::object();
            record.set_str("type", "error");
            record.set_f64("targetId", static_cast<double>(id));
            events.records.push_back(std::move(record));
        }
    }
    return events;
}

}
