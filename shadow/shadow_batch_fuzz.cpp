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
#include "shadow/testing/store_check.h"
#include "widget-sandbox/json/json_reader.h"

using namespace shadow;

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
        testing::check_store(document);
        std::string const html = serialize_shadow_html(document, {});
        BASE_CHECK(html.substr(0, 15) == "<!DOCTYPE html>");
    }
    return 0;
}
