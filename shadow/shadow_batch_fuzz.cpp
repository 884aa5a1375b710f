// Feeds lines of JSON to one shadow document: an array is a batch, an object a theme
// (its "inset" also the safe area, its "dark" the system scheme). After each line the
// store's invariants must hold and the budgets must match a recount.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "base/check.h"
#include "shadow/layer_tracking.h"
#include "widget-sandbox/json/json_reader.h"

using namespace shadow;

namespace {

uint64_t count_braces(std::string_view text)
{
    return static_cast<uint64_t>(std::count(text.begin(), text.end(), '{'));
}

void check_invariants(ShadowDocument const& document)
{
    auto const& slots = document.slots;
    BASE_CHECK(slots.size() >= 3 && slots[0] && slots[1] && slots[2]);
    size_t live = 0;
    uint64_t text_bytes = 0;
    uint64_t text_runs = 0;
    uint64_t rules = 0;
    for (Slot slot = 0; slot < slots.size(); ++slot) {
        if (!slots[slot]) {
            continue;
        }
        ++live;
        auto const& node = *slots[slot];
        if (slot > 2) {
            auto found = document.node_ids.find(node.id);
            BASE_CHECK(found != document.node_ids.end() && found->second == slot);
        }
        for (Slot child : node.children) {
            BASE_CHECK(live_node_at(slots, child).parent == slot);
            BASE_CHECK(std::count(node.children.begin(), node.children.end(), child) == 1);
        }
        if (node.parent) {
            auto const& siblings = live_node_at(slots, *node.parent).children;
            BASE_CHECK(std::count(siblings.begin(), siblings.end(), slot) == 1);
        }
        // No cycle, and no chain deeper than the depth limit.
        size_t depth = 1;
        for (auto at = node.parent; at; at = live_node_at(slots, *at).parent) {
            BASE_CHECK(++depth <= limits::tree_depth);
        }
        if (node.kind == NodeKind::Text || (node.is_element() && node.name == "textarea")) {
            text_bytes += node.text.size();
            text_runs += count_text_runs(node.text);
        }
        if (node.is_element() && node.name == "style") {
            rules += count_braces(node.text);
        }
        BASE_CHECK(node.attributes.size() <= limits::attributes || slot <= 2);
        BASE_CHECK(node.declarations.size() <= limits::declarations);
    }
    BASE_CHECK(live == document.node_ids.size() + 3);
    BASE_CHECK(live + document.free_slots.size() == slots.size());
    for (auto const& [id, slot] : document.adopted_ids) {
        BASE_CHECK(slot <= 2 && live_node_at(slots, slot).id == id);
    }
    BASE_CHECK(document.node_ids.size() <= limits::created_nodes);
    BASE_CHECK(document.canvases.size() <= limits::canvases);
    BASE_CHECK(text_bytes == document.text_bytes);
    BASE_CHECK(text_runs == document.text_runs);
    BASE_CHECK(rules == document.stylesheet_rules);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    ShadowDocument document(0x1234);
    LayerTracking tracking(0x5678);
    ShadowHost host;
    while (!text.empty()) {
        size_t const end = std::min(text.find('\n'), text.size());
        std::string_view const line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        auto value = widget_sandbox::json::json_parse_text(line, 128, widget_sandbox::json::LoneSurrogates::Replace);
        if (!value) {
            continue;
        }
        if (value->is_array()) {
            std::vector<JsonValue> violations;
            document.apply_batch(value->as_array(), host, violations);
            track_svg_churn(tracking, document, value->as_array());
            document.take_change_record();
        } else if (value->is_object()) {
            document.apply_color_scheme(&*value);
            document.set_safe_area(value->get("inset"));
            if (auto const* dark = value->get("dark"); dark != nullptr && dark->is_bool()) {
                document.set_system_dark(dark->as_bool());
            }
        }
        check_invariants(document);
        std::string const html = serialize_shadow_html(document, {});
        BASE_CHECK(html.substr(0, 15) == "<!DOCTYPE html>");
    }
    return 0;
}
