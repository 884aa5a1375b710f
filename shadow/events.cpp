#include "shadow/events.h"

#include "css/value_text.h"

namespace shadow {

JsonValue pointer_event_json(ShadowDocument const& document, std::string_view type, NodeId target, float origin_x,
    float origin_y, PointerSample const& sample)
{
    JsonValue record = JsonValue::object();
    // 1.
    record.set_str("type", type);
    record.set_f64("targetId", static_cast<double>(target));
    // 2.
    record.set_f64("clientX", sample.client_x);
    record.set_f64("clientY", sample.client_y);
    record.set_f64("pageX", sample.client_x);
    record.set_f64("pageY", sample.client_y);
    record.set_f64("offsetX", sample.client_x - static_cast<double>(origin_x));
    record.set_f64("offsetY", sample.client_y - static_cast<double>(origin_y));
    record.set_f64("movementX", sample.movement_x);
    record.set_f64("movementY", sample.movement_y);
    // 3.
    record.set_i32("button", sample.button);
    record.set_i32("buttons", sample.buttons);
    record.set_i32("detail", sample.detail);
    record.set_i32("modifiers", sample.modifiers);
    // 4.
    if (sample.related_id != 0) {
        record.set_f64("relatedId", static_cast<double>(sample.related_id));
    }
    // 5.
    bool const pointer_fields = type.substr(0, 7) == "pointer" || type.find("pointercapture") != std::string_view::npos
        || type == "click" || type == "dblclick" || type == "contextmenu";
    if (pointer_fields) {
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
    // 6. The form state of the target.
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
            checked = true;
        }
    }
    if (type_attribute != nullptr) {
        std::string const lowered = css::ascii_lowercase_copy(type_attribute->value);
        if (lowered == "radio" || lowered == "checkbox") {
            record.set_bool("checked", checked);
        }
    }
    if (node.name == "textarea") {
        record.set_str("value", node.text);
    } else {
        for (auto const& a : node.attributes) {
            if (a.name == "value") {
                record.set_str("value", a.value);
            }
        }
    }
    return record;
}

NodeId ShadowDocument::editable_control(NodeId id) const
{
    // 1.
    auto slot = slot_of(id);
    if (!slot) {
        return 0;
    }
    // 2. The node and up to five ancestors.
    std::optional<Slot> at = *slot;
    int examined = 0;
    while (true) {
        if (!at || examined == 6) {
            return 0;
        }
        auto const& node = live_node_at(slots, *at);
        ++examined;
        if (node.is_element() && node.svg == 0 && (node.name == "input" || node.name == "textarea")) {
            break;
        }
        at = node.parent;
    }
    auto const& control = live_node_at(slots, *at);
    // 3.
    std::string type;
    for (auto const& a : control.attributes) {
        if (a.name == "disabled") {
            return 0;
        }
        if (a.name == "type") {
            type = css::css_trim(css::ascii_lowercase_copy(a.value));
        }
    }
    // 4.
    if (control.name == "input") {
        bool ok = false;
        for (std::string_view text_type : { "", "text", "search", "url", "tel", "email", "number" }) {
            ok |= type == text_type;
        }
        if (!ok) {
            return 0;
        }
    }
    // 5.
    if (!is_connected(slots, *at)) {
        return 0;
    }
    // 6.
    return control.id;
}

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
