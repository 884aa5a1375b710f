/*
 * Keeps the record of the focused text control and raises the events that go with a change of
 * focus. Moving focus ends the old one first, fills the record from attributes and geometry, marks
 * the document for layout and raises events last. After layout, the sync pass refreshes the
 * geometry or drops a control that has left the tree. Readers can tell that the record changed by
 * its revision, which comes from one counter that only grows.
 */
#include "shadow/focus.h"

#include <cmath>

#include "base/check.h"
#include "css/value_text.h"
#include "cstd/number_conversions.h"

namespace shadow {

// The counter lives outside `field`, so replacing the record in clear() does not reset it and no
// revision is used twice. Wrapping round would break that, hence the check.
void FocusState::step()
{
    BASE_CHECK(counter != UINT64_MAX);
    ++counter;
    field.revision = counter;
}

void FocusState::clear()
{
    // Moved out first because the next assignment wipes it; leave_focus() still compares against
    // it after clearing.
    std::string initial = std::move(field.initial_value);
    field = FocusedField {};
    field.initial_value = std::move(initial);
    step();
}

JsonValue focus_event_json(ShadowDocument const& document, std::string_view type, NodeId node)
{
    JsonValue record = JsonValue::object();
    record.set_str("type", type);
    record.set_f64("targetId", static_cast<double>(node));
    if (auto slot = document.slot_of(node)) {
        record.set_str("value", document.control_value(*slot));
    }
    return record;
}

namespace {

// focus_node() takes the colour, while sync_live_nodes() passes `keep_color`, so the colour stays
// as it was when focus arrived.
void store_geometry(FocusedField& field, ElementGeometry const& geometry, bool keep_color)
{
    field.style_text = geometry.text;
    field.box = geometry.box;
    field.clip = geometry.clip;
    field.font_size = geometry.font_size;
    field.font_weight = geometry.font_weight;
    if (!keep_color) {
        field.text_color = geometry.text_color;
    }
    field.align_code = geometry.align_code;
    field.text_metric = geometry.text_metric;
    field.clipped = geometry.clipped;
    field.style_flag = geometry.style_flag;
}

}

void leave_focus(FocusState& focus, ShadowDocument& document, RaiseFocusEvent const& raise)
{
    // Copied because clear() resets the field to 0. Clearing comes before the events, so a handler
    // already finds no focused node.
    NodeId const node = focus.field.node;
    if (node == 0) {
        return;
    }
    focus.clear();
    auto slot = document.slot_of(node);
    if (!slot) {
        return;
    }
    document.patchable = false;
    document.note_attribute_change(*slot, "style");
    document.layout_dirty = true;
    document.relayout_pending = true;
    if (document.control_value(*slot) != focus.field.initial_value) {
        raise("change", node);
    }
    raise("blur", node);
    raise("focusout", node);
}

void focus_node(FocusState& focus, ShadowDocument& document, NodeId node, ElementRect const& element_rect,
    RaiseFocusEvent const& raise)
{
    if (document.frozen) {
        return;
    }
    // Without the test for 0, a call with no node while nothing is focused would step the counter.
    if (node != 0 && node == focus.field.node) {
        focus.step();
        return;
    }
    if (focus.field.node != 0) {
        leave_focus(focus, document, raise);
    }
    // Looked up after the old focus has ended, since its handlers may have changed the tree. An
    // unknown node therefore still ends the old focus.
    auto slot = document.slot_of(node);
    if (!slot) {
        return;
    }
    focus.clear();
    auto& field = focus.field;
    field.node = node;
    focus.step();
    auto const& control = live_node_at(document.slots, *slot);
    bool const textarea = control.name == "textarea";
    field.multi_line = textarea;
    field.value = document.control_value(*slot);
    field.initial_value = field.value;
    // The last attribute of each name counts.
    for (auto const& a : control.attributes) {
        if (a.name == "type" && !textarea) {
            field.input_type = css::css_trim(css::ascii_lowercase_copy(a.value));
        } else if (a.name == "readonly") {
            field.read_only = true;
        } else if (a.name == "maxlength") {
            // Any negative length is stored as -1, the record's default: "-5" gives -1, "12" gives
            // 12.
            int32_t const length = cstd::cstd_atoi(std::string_view(a.value).substr(0, a.value.find('\0'))).value;
            field.max_length = length < 0 ? -1 : length;
        } else if (a.name == "placeholder") {
            field.placeholder = a.value;
        }
    }
    if (!textarea && field.input_type.empty()) {
        field.input_type = "text";
    }
    if (auto geometry = element_rect(node, field.clip)) {
        store_geometry(field, *geometry, false);
    }
    document.patchable = false;
    document.note_attribute_change(*slot, "style");
    document.layout_dirty = true;
    document.relayout_pending = true;
    // Raised once the record is complete, so handlers see the new node, value and geometry.
    raise("focus", node);
    raise("focusin", node);
}

void sync_live_nodes(FocusState& focus, ShadowDocument const& document, ElementRect const& element_rect)
{
    auto& field = focus.field;
    if (field.node == 0) {
        return;
    }
    auto slot = document.slot_of(field.node);
    if (!slot || !is_connected(document.slots, *slot)) {
        focus.clear();
        return;
    }
    // Copied before the call because `element_rect` may write to `field.clip` even when it returns
    // nothing.
    auto const box = field.box;
    auto const clipped = field.clipped;
    auto const clip = field.clip;
    auto const text_metric = field.text_metric;
    auto const font_size = field.font_size;
    auto const align_code = field.align_code;
    if (auto geometry = element_rect(field.node, field.clip)) {
        store_geometry(field, *geometry, true);
    }
    // A NaN font size counts as a change.
    bool const font_changed = std::isnan(font_size) || std::isnan(field.font_size) || font_size != field.font_size;
    // However many of these differ, the counter steps once.
    if (box != field.box || clipped != field.clipped || clip != field.clip || text_metric != field.text_metric
        || font_changed || align_code != field.align_code) {
        focus.step();
    }
}

}
