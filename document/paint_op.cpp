/*
 * Writes a paint operation as one line of readable text. `paint_op_text` starts with the kind's
 * name and appends a labelled part for each field it finds set or changed, comparing with a
 * default-built operation where the default isn't simply empty or zero. The small helpers format
 * numbers, colours, rectangles, strings and gradient stops, so the same value reads the same
 * wherever it appears.
 */
#include "document/paint_op.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace document {

namespace {

// A number to 1/64 px without a trailing ".0".
std::string number(float value)
{
    // Handled first because the digit trimming below expects a decimal point, which "nan" and
    // "inf" lack.
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    }
    // 1/64 is 0.015625, so six decimals write any multiple of it exactly.
    double const rounded = std::round(static_cast<double>(value) * 64) / 64;
    // Just large enough for the largest negative float: a sign, 39 digits, the point, 6 decimals
    // and the closing NUL make 48.
    char buffer[48];
    // A tiny negative value such as -0.001 rounds to -0, which would print with a minus sign; it
    // is replaced by plain 0.
    std::snprintf(buffer, sizeof buffer, "%.6f", rounded == 0 ? 0.0 : rounded);
    std::string text(buffer);
    // The point stops the trimming, so "10.000000" becomes "10." and then "10", not "1".
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// A fraction such as an opacity: the shortest text that reads back as the same float, as
// rounding it to 1/64 would show 0.6 as 0.59375.
std::string fraction(float value)
{
    if (!std::isfinite(value)) {
        return number(value);
    }
    char buffer[32];
    // The comparison turns -0 into 0 here as well.
    auto const written
        = std::to_chars(buffer, buffer + sizeof buffer, value == 0 ? 0.0f : value, std::chars_format::fixed);
    // `to_chars` writes no closing NUL, so the string is built from the end pointer.
    return std::string(buffer, written.ptr);
}

// Red is in the lowest byte, so the default 0xFF000000 is written as #000000ff, opaque black.
std::string color_text(std::uint32_t color)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF,
        color >> 24);
    return buffer;
}

std::string rect_text(Rect const& rect)
{
    return number(rect.x) + "," + number(rect.y) + "," + number(rect.width) + "," + number(rect.height);
}

// Escapes quotes, backslashes and control bytes, so that text with a line break still stays on one
// line.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where `char` is signed: bytes of UTF-8 text from 0x80 up would be
            // negative there and be escaped as control bytes.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Stops are separated by spaces, as in "0:#ff0000ff 1:#0000ffff".
std::string stops_text(std::vector<ColorStop> const& stops)
{
    std::string out;
    for (auto const& stop : stops) {
        out += (out.empty() ? "" : " ") + number(stop.offset) + ":" + color_text(stop.color);
    }
    return out;
}

}

char const* paint_op_kind_name(PaintOpKind kind)
{
    // Indexed by the enum's value, so the names must stay in the order of `PaintOpKind`; a kind
    // past the end reads "Unknown".
    static constexpr char const* names[] = { "FillRect", "StrokeRect", "FillEllipse", "StrokeEllipse", "Text", "Image",
        "LinearGradient", "RadialGradient", "ConicGradient", "PushClip", "PopClip", "Path", "PushLayer", "PopLayer",
        "BoxShadow", "PushFilter", "PopFilter", "BackdropFilter" };
    auto const index = static_cast<std::size_t>(kind);
    return index < std::size(names) ? names[index] : "Unknown";
}

std::string paint_op_text(PaintOp const& op)
{
    // Supplies the defaults to compare with, so a changed default in the header is followed here
    // without an edit.
    PaintOp const plain;
    std::string out = paint_op_kind_name(op.kind);
    if (!op.text.empty()) {
        out += " text=" + quoted(op.text);
    }
    if (!op.stops.empty()) {
        out += " stops=" + stops_text(op.stops);
    }
    if (!(op.rect == plain.rect)) {
        out += " rect=" + rect_text(op.rect);
    }
    if (op.radii != plain.radii) {
        out += " radii=";
        for (std::size_t i = 0; i < op.radii.size(); ++i) {
            out += (i ? "," : "") + number(op.radii[i]);
        }
    }
    // An operation marked as clipped shows its clip even when the rectangle is all zeros, as that
    // differs from having no clip.
    if (op.clipped || !(op.clip_rect == plain.clip_rect)) {
        out += " clip=" + rect_text(op.clip_rect);
    }
    if (op.path) {
        PathRecord const& path = *op.path;
        // Only the number of verbs is written, not the points, so two paths of different shape can
        // give the same text.
        out += " path=" + std::to_string(path.verbs.size()) + "v";
        if (path.fill) {
            out += " fill=" + color_text(path.fill_color);
        }
        if (path.even_odd) {
            out += " evenodd";
        }
        if (path.stroke) {
            out += " stroke=" + color_text(path.stroke_color) + "/" + number(path.stroke_width);
        }
        if (!path.dashes.empty()) {
            out += " dashes=";
            for (std::size_t i = 0; i < path.dashes.size(); ++i) {
                out += (i ? "," : "") + number(path.dashes[i]);
            }
        }
        if (path.line_cap) {
            out += " cap=" + std::to_string(path.line_cap);
        }
    }
    if (op.filters) {
        out += " filters=";
        for (std::size_t i = 0; i < op.filters->size(); ++i) {
            FilterEntry const& entry = (*op.filters)[i];
            out += (i ? "," : "") + std::to_string(entry.kind) + ":" + number(entry.a);
            // Only a drop shadow uses the offsets and colour, giving for example
            // "9:4/2/3/#000000ff"; other kinds end after their amount.
            if (entry.kind == filter_drop_shadow) {
                out += "/" + number(entry.b) + "/" + number(entry.c) + "/" + color_text(entry.color);
            }
        }
    }
    if (op.transform != plain.transform) {
        out += " transform=";
        for (std::size_t i = 0; i < 6; ++i) {
            out += (i ? "," : "") + number(op.transform[i]);
        }
    }
    if (op.cache_key) {
        out += " key=" + std::to_string(op.cache_key);
    }
    if (op.color != plain.color) {
        out += " color=" + color_text(op.color);
    }
    if (op.line_width != 0) {
        out += " line=" + number(op.line_width);
    }
    if (op.font_id) {
        out += " font=" + std::to_string(op.font_id);
    }
    // One changed value makes all eight appear, so a value's position in the list tells its index.
    if (op.params != plain.params) {
        out += " p=";
        bool const ids = op.kind == PaintOpKind::Image;
        for (std::size_t i = 0; i < 8; ++i) {
            // Params 2 and 3 of an image are integers. Read as float bits, an id of 1 would be
            // about 1.4e-45 and print as 0.
            out += (i ? "," : "")
                + (ids && (i == 2 || i == 3) ? std::to_string(op.params[i]) : number(param_float(op, i)));
        }
    }
    if (op.opacity != 1) {
        out += " opacity=" + fraction(op.opacity);
    }
    if (op.hidden) {
        out += " hidden";
    }
    if (op.inset) {
        out += " inset";
    }
    return out;
}

}
