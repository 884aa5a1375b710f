#pragma once

#include <cstdint>
#include <string_view>

#include "computed_style/serialize.h"
#include "widget-sandbox/json/json_value.h"

namespace renderer {

class DocumentEngine;

// The computed-style answer for a shadow node: its element's 122 members (or the two of a
// missing pseudo-element), with the layout box's used values; an empty object when the node
// shows no element of a laid-out document.
widget_sandbox::json::JsonValue element_computed_style(
    DocumentEngine& engine, std::int64_t node, std::string_view pseudo, computed_style::AnimatedValues const& animated);

}
