#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "computed_style/style_snapshot.h"
#include "widget-sandbox/json/json_value.h"

namespace computed_style {

using AnimatedValues = std::vector<std::pair<std::string, std::string>>;

// The computed-style answer: 122 string members in a fixed order for the element (empty
// `pseudo`) or its ::before / ::after snapshot; for any other pseudo text, or a missing
// pseudo snapshot, only content "none" and display "inline". `animated` holds the values
// the element's running animations give it now; later pairs win.
widget_sandbox::json::JsonValue serialize_computed_style(
    StyleSnapshot const& snapshot, std::string_view pseudo, AnimatedValues const& animated);

}
