#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "widget-sandbox/json/json_value.h"

namespace widget_sandbox::host::members {

// The lookup rule of every runtime frame reader: the first member with the exact key;
// a member of the wrong type counts as absent, and a number only when it is finite.

inline std::optional<double> finite_number(json::JsonValue const& object, std::string_view key)
{
    auto const* member = object.get(key);
    if (!member || !member->is_number() || !std::isfinite(member->as_number())) {
        return std::nullopt;
    }
    return member->as_number();
}

inline std::optional<std::string> string_member(json::JsonValue const& object, std::string_view key)
{
    auto const* member = object.get(key);
    if (!member || !member->is_string()) {
        return std::nullopt;
    }
    return member->as_string();
}

inline std::optional<bool> bool_member(json::JsonValue const& object, std::string_view key)
{
    auto const* member = object.get(key);
    if (!member || !member->is_bool()) {
        return std::nullopt;
    }
    return member->as_bool();
}

inline json::JsonValue const* object_member(json::JsonValue const& object, std::string_view key)
{
    auto const* member = object.get(key);
    return member && member->is_object() ? member : nullptr;
}

}
