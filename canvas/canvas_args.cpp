/*
 * Turns the JSON values of a canvas command into typed arguments and its names into numeric ids.
 * canvas_decode_args appends one CanvasArg per value, taking references and image data from JSON
 * objects by their keys. Callers then run canvas_args_have_non_finite over the result and read
 * numbers through canvas_number_arg, which supplies defaults. Decoded text still points into the
 * JSON, so the JSON must outlive the arguments.
 */
#include "canvas/canvas_args.h"

#include <array>
#include <cmath>

namespace canvas {

namespace {

// Position is meaning here: the id is the index plus one and must match the constants in namespace
// method. "beginPath" at index 0 is 1 and "addPath" at index 20 is 21, so inserting or sorting
// names would shift the ids after them.
constexpr std::array<std::string_view, 31> method_names { "beginPath", "clearRect", "clip", "drawImage", "fill",
    "fillRect", "fillText", "putImageData", "resetTransform", "restore", "rotate", "save", "scale", "setLineDash",
    "setTransform", "stroke", "strokeRect", "strokeText", "transform", "translate", "addPath", "arc", "arcTo",
    "bezierCurveTo", "closePath", "ellipse", "lineTo", "moveTo", "quadraticCurveTo", "rect", "roundRect" };

// Bound in the same way to the constants in namespace property, from "fillStyle" as 1 to
// "textBaseline" as 17.
constexpr std::array<std::string_view, 17> property_names { "fillStyle", "font", "globalAlpha",
    "globalCompositeOperation", "imageSmoothingEnabled", "lineCap", "lineDashOffset", "lineJoin", "lineWidth",
    "miterLimit", "shadowBlur", "shadowColor", "shadowOffsetX", "shadowOffsetY", "strokeStyle", "textAlign",
    "textBaseline" };

// Adding one keeps 0 free for unknown names. The match is exact and case-sensitive, and a table
// may hold at most 255 names for the id to fit its byte.
template<size_t N> uint8_t table_id(std::array<std::string_view, N> const& names, std::string_view name)
{
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == name) {
            return static_cast<uint8_t>(i + 1);
        }
    }
    return 0;
}

bool has_member(JsonValue::Object const& members, std::string_view key)
{
    for (auto const& m : members) {
        if (m.key == key) {
            return true;
        }
    }
    return false;
}

// With duplicate keys the first one wins. A missing key reads as JSON null, which callers treat
// like a value of the wrong type.
JsonValue const& first_member(JsonValue::Object const& members, std::string_view key)
{
    for (auto const& m : members) {
        if (m.key == key) {
            return m.value;
        }
    }
    return JsonValue::null_value();
}

// A JSON number narrowed to 32 bits; a value past the float range becomes infinite, which
// `canvas_args_have_non_finite` then refuses.
float narrow_list_entry(JsonValue const& value)
{
    if (!value.is_number()) {
        // Zero rather than a skipped entry, so that later entries keep their positions, as a
        // matrix list needs.
        return 0;
    }
    double const v = value.as_number();
    if (std::isnan(v)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    // Checked before the cast because converting a double outside the float range is undefined
    // behaviour.
    if (std::fabs(v) > double(std::numeric_limits<float>::max())) {
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(v);
}

int sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}

int32_t canvas_integer_id(JsonValue const& value)
{
    if (!value.is_number()) {
        return 0;
    }
    double const v = value.as_number();
    if (!std::isfinite(v)) {
        return 0;
    }
    // Both ends are tested before the cast, since a double beyond the int32 range has no defined
    // conversion.
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<int32_t>(v);
}

// Collects six bits per character and emits a byte once eight are waiting. For "QUI=", Q and U
// (16, 20) make 1044; shifted right by 4 that is 65, "A". I (8) then yields 66, "B", and the two
// bits left over are dropped.
std::string canvas_base64_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        int const v = sextet(c);
        if (v < 0) {
            continue;
        }
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

void canvas_decode_args(std::vector<CanvasArg>& dest, std::span<JsonValue const> values)
{
    for (auto const& value : values) {
        // Appended before the kind is known, so null and unrecognised objects still hold their
        // place as kind None.
        CanvasArg& arg = dest.emplace_back();
        switch (value.kind()) {
        case JsonValue::Kind::Null:
            break;
        case JsonValue::Kind::Boolean:
            arg.kind = ArgKind::Number;
            arg.number = value.as_bool() ? 1 : 0;
            break;
        case JsonValue::Kind::Number:
            arg.kind = ArgKind::Number;
            arg.number = value.as_number();
            break;
        case JsonValue::Kind::String:
            arg.kind = ArgKind::Text;
            arg.text = value.as_string();
            break;
        case JsonValue::Kind::Array:
            arg.kind = ArgKind::NumberList;
            arg.list.reserve(value.as_array().size());
            for (auto const& e : value.as_array()) {
                arg.list.push_back(narrow_list_entry(e));
            }
            break;
        case JsonValue::Kind::Object: {
            auto const& members = value.as_object();
            // The keys are tried in the order g, p, n, b64, so an object with several is taken by
            // the first. The mere presence of g, p or n decides the kind; a value that is not a
            // number gives id 0.
            if (has_member(members, "g")) {
                arg.kind = ArgKind::GradientRef;
                arg.id = canvas_integer_id(first_member(members, "g"));
            } else if (has_member(members, "p")) {
                arg.kind = ArgKind::PathRef;
                arg.id = canvas_integer_id(first_member(members, "p"));
            } else if (has_member(members, "n")) {
                arg.kind = ArgKind::NodeRef;
                arg.id = canvas_integer_id(first_member(members, "n"));
            } else if (auto const& b64 = first_member(members, "b64"); b64.is_string()) {
                arg.kind = ArgKind::ImageData;
                arg.pixels = std::make_shared<widget_sandbox::wire::WireCanvasBlob const>(
                    widget_sandbox::wire::WireCanvasBlob { canvas_base64_decode(b64.as_string()) });
                // The stated size is not compared with the decoded bytes here; whoever draws the
                // pixels must do that.
                arg.width = canvas_integer_id(first_member(members, "w"));
                arg.height = canvas_integer_id(first_member(members, "h"));
            }
            break;
        }
        }
    }
}

uint8_t canvas_method_id(std::string_view name) { return table_id(method_names, name); }

uint8_t canvas_property_id(std::string_view name) { return table_id(property_names, name); }

double canvas_number_arg(std::span<CanvasArg const> args, size_t index, double fallback)
{
    if (index < args.size() && args[index].is_number() && std::isfinite(args[index].number)) {
        return args[index].number;
    }
    return fallback;
}

bool canvas_args_have_non_finite(std::span<CanvasArg const> args)
{
    for (auto const& a : args) {
        if (a.kind == ArgKind::Number && !std::isfinite(a.number)) {
            return true;
        }
        if (a.kind == ArgKind::NumberList) {
            for (float f : a.list) {
                if (!std::isfinite(f)) {
                    return true;
                }
            }
        }
    }
    return false;
}

}
