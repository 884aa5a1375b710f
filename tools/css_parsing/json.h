#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools::css_parsing {

// A small JSON value for reading the conformance files and building results.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind { Kind::Null };
    bool boolean { false };
    double number { 0 };
    std::string string;
    std::vector<Json> array;
    std::vector<std::pair<std::string, Json>> object;

    static Json null() { return {}; }
    static Json of(bool value)
    {
        Json j;
        j.kind = Kind::Bool;
        j.boolean = value;
        return j;
    }
    static Json of(double value)
    {
        Json j;
        j.kind = Kind::Number;
        j.number = value;
        return j;
    }
    static Json of(std::string value)
    {
        Json j;
        j.kind = Kind::String;
        j.string = std::move(value);
        return j;
    }
    static Json of(char const* value) { return of(std::string(value)); }
    static Json list(std::vector<Json> items = {})
    {
        Json j;
        j.kind = Kind::Array;
        j.array = std::move(items);
        return j;
    }

    bool is_string(std::string_view s) const { return kind == Kind::String && string == s; }
    Json const* member(std::string_view name) const;
};

// Parses JSON text (UTF-8); nothing on a syntax error. Nesting is bounded.
std::optional<Json> parse_json(std::string_view text);

// Compact JSON text, for messages.
std::string to_json_text(Json const& value);

// Structural equality; numbers compare with a relative tolerance (results are f32).
bool json_equal(Json const& a, Json const& b);

}
