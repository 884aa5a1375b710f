#include "widget-sandbox/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/check.h"

namespace widget_sandbox::json {

namespace {

// For every byte: 0 when copied as it is, else the letter of its short escape, or 'u'
// for the "\u00XX" form.
struct EscapeTable {
    char escape[256] {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c) {
            escape[c] = 'u';
        }
        escape[0x08] = 'b';
        escape[0x09] = 't';
        escape[0x0A] = 'n';
        escape[0x0C] = 'f';
        escape[0x0D] = 'r';
        escape[static_cast<unsigned char>('"')] = '"';
        escape[static_cast<unsigned char>('\\')] = '\\';
    }
};
constexpr EscapeTable escapes;

void append_exponent(int exponent, std::string& out)
{
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int const magnitude = std::abs(exponent);
    if (magnitude < 10) {
        out += '0';
    }
    char digits[8];
    auto const end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    out.append(digits, end);
}

}

void json_write_string(std::string_view bytes, std::string& out)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t run_start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char const letter = escapes.escape[static_cast<unsigned char>(bytes[i])];
        if (letter == 0) [[likely]] {
            continue;
        }
        out.append(bytes.data() + run_start, i - run_start);
        run_start = i + 1;
        if (letter == 'u') {
            unsigned char const byte = static_cast<unsigned char>(bytes[i]);
            char const text[] = { '\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF] };
            out.append(text, sizeof text);
        } else {
            char const text[] = { '\\', letter };
            out.append(text, sizeof text);
        }
    }
    out.append(bytes.data() + run_start, bytes.size() - run_start);
    out += '"';
}

void json_append_number(double value, std::string& out)
{
    // Not finite.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Integral and below 1e15 in magnitude: plain digits ("-0" gives "0").
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        auto const end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value)).ptr;
        out.append(buffer, end);
        return;
    }
    // The shortest digits that read back as the same double, nearest the exact value
    // among those of that length.
    // NOTE: Formatting again to exactly that many correctly rounded digits can only
    // give the same digits when they read back (they are then a shortest candidate and
    // the nearest one), so that second pass is left out.
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    BASE_CHECK(error == std::errc());
    char const* cursor = buffer;
    bool const negative = *cursor == '-';
    if (negative) {
        ++cursor;
    }
    char digits[20];
    int n = 0;
    for (; cursor < end && *cursor != 'e'; ++cursor) {
        if (*cursor != '.') {
            BASE_CHECK(n < static_cast<int>(sizeof digits));
            digits[n++] = *cursor;
        }
    }
    BASE_CHECK(cursor < end && n > 0);
    ++cursor; // 'e'
    int exponent = 0;
    if (*cursor == '+') {
        ++cursor;
    }
    auto const parsed = std::from_chars(cursor, end, exponent);
    BASE_CHECK(parsed.ec == std::errc() && parsed.ptr == end);

    // Compare the lengths of the two forms before writing either.
    int const magnitude = std::abs(exponent);
    int const exponent_digits = magnitude < 100 ? 2 : 3;
    int const exponent_length = 1 + (n > 1 ? n : 0) + 2 + exponent_digits;
    int fixed_length;
    if (exponent < 0) {
        fixed_length = 2 + (-exponent - 1) + n;
    } else if (n > exponent + 1) {
        fixed_length = n + 1;
    } else {
        fixed_length = exponent + 1;
    }
    if (negative) {
        out += '-';
    }
    // The exponent form only when strictly shorter.
    if (exponent_length < fixed_length) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        append_exponent(exponent, out);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits, n);
    } else if (n > exponent + 1) {
        out.append(digits, exponent + 1);
        out += '.';
        out.append(digits + exponent + 1, n - exponent - 1);
    } else {
        // All integer digits: the shortest digits, then zeros up to the point.
        out.append(digits, n);
        out.append(static_cast<size_t>(exponent + 1 - n), '0');
    }
}

std::string json_number_to_text(double value)
{
    std::string out;
    json_append_number(value, out);
    return out;
}

std::string json_number_to_g17_text(double value)
{
    BASE_CHECK(std::isfinite(value));
    // The standard conversion with a precision and the general format is defined as
    // printf's "%.{precision}g", without printf's dependence on the locale.
    char buffer[40];
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    BASE_CHECK(error == std::errc());
    return std::string(buffer, end);
}

namespace {

void write_value(JsonValue const& value, std::string& out)
{
    switch (value.kind()) {
    case JsonValue::Kind::Null:
        out += "null";
        return;
    case JsonValue::Kind::Boolean:
        out += value.as_bool() ? "true" : "false";
        return;
    case JsonValue::Kind::Number:
        json_append_number(value.as_number(), out);
        return;
    case JsonValue::Kind::String:
        json_write_string(value.as_string(), out);
        return;
    case JsonValue::Kind::Array: {
        out += '[';
        bool first = true;
        for (auto const& element : value.as_array()) {
            if (!first) {
                out += ',';
            }
            first = false;
            write_value(element, out);
        }
        out += ']';
        return;
    }
    case JsonValue::Kind::Object: {
        out += '{';
        bool first = true;
        for (auto const& member : value.as_object()) {
            if (!first) {
                out += ',';
            }
            first = false;
            json_write_string(member.key, out);
            out += ':';
            write_value(member.value, out);
        }
        out += '}';
        return;
    }
    }
    BASE_UNREACHABLE();
}

}

void json_write_value(JsonValue const& value, std::string& out) { write_value(value, out); }

std::string json_to_string(JsonValue const& value)
{
    std::string out;
    json_write_value(value, out);
    return out;
}

}
