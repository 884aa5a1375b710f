/*
 * Turns JSON text into a tree of Json values and back, and compares two such trees. Parsing is
 * recursive descent over one shared cursor: each reading step starts where the previous one
 * stopped and leaves the cursor past what it took. A syntax error ends the parse with an empty
 * optional, so no partial tree gets out. Writing walks the tree recursively and appends to a
 * single string, and equality of objects goes through that same writer.
 */
#include "tools/css_parsing/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/json_quote.h"
#include "base/utf8.h"

namespace tools::css_parsing {

namespace {

constexpr int max_depth = 256;

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<Json> read_document()
    {
        auto value = read_value(0);
        skip_space();
        // Only whitespace may follow the value: "1 2" gives nothing even though the 1 was read
        // without error.
        if (!value || m_position != m_text.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    void skip_space()
    {
        while (m_position < m_text.size()
            && (m_text[m_position] == ' ' || m_text[m_position] == '\n' || m_text[m_position] == '\r'
                || m_text[m_position] == '\t')) {
            ++m_position;
        }
    }

    // Skips whitespace first and keeps that skip even when the character does not match, so a
    // caller can try ',' and then ']' in turn.
    bool consume(char c)
    {
        skip_space();
        if (m_position < m_text.size() && m_text[m_position] == c) {
            ++m_position;
            return true;
        }
        return false;
    }

    // Builds the value four bits at a time, so "00e9" goes 0, 0, 0xE, 0xE9. After a bad digit the
    // cursor stays past that digit; a caller that wants to go on must restore it.
    std::optional<std::uint32_t> read_hex4()
    {
        if (m_position + 4 > m_text.size()) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_position++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }

    // Expects the opening quote to be consumed already and takes the closing one itself. Bytes
    // other than escapes are copied unchanged, so UTF-8 passes through; running out of text before
    // the closing quote is an error.
    std::optional<std::string> read_string()
    {
        std::string out;
        while (m_position < m_text.size()) {
            char c = m_text[m_position++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_position >= m_text.size()) {
                return std::nullopt;
            }
            char e = m_text[m_position++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                auto unit = read_hex4();
                if (!unit) {
                    return std::nullopt;
                }
                std::uint32_t cp = *unit;
                // A lead surrogate joins with a trail escape that follows at once: D83D and DE00
                // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp <= 0xDBFF && m_text.substr(m_position, 2) == "\\u") {
                    auto save = m_position;
                    m_position += 2;
                    auto trail = read_hex4();
                    if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*trail - 0xDC00);
                    } else {
                        m_position = save;
                    }
                }
                // Lone surrogates cannot be UTF-8; the files use them only as text.
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                base::append_utf8(out, cp);
                break;
            }
            // The escaped quote, backslash and slash stand for themselves and end up here.
            default:
                out += e;
                break;
            }
        }
        return std::nullopt;
    }

    std::optional<Json> read_value(int depth)
    {
        // The root has depth 0 and each container adds one. 257 nested arrays therefore parse if
        // the innermost is empty, while an element inside it would have depth 257 and fail the
        // whole parse. The limit bounds the recursion, and with it the stack.
        if (depth > max_depth) {
            return std::nullopt;
        }
        skip_space();
        if (m_position >= m_text.size()) {
            return std::nullopt;
        }
        char c = m_text[m_position];
        if (c == '"') {
            ++m_position;
            auto s = read_string();
            if (!s) {
                return std::nullopt;
            }
            return Json::of(std::move(*s));
        }
        if (c == '[') {
            ++m_position;
            Json array = Json::list();
            if (consume(']')) {
                return array;
            }
            for (;;) {
                auto item = read_value(depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                array.array.push_back(std::move(*item));
                // After a comma another item is required. In "[1,]" the next read_value meets ']',
                // finds no number characters and fails, so a trailing comma is rejected.
                if (consume(',')) {
                    continue;
                }
                if (consume(']')) {
                    return array;
                }
                return std::nullopt;
            }
        }
        if (c == '{') {
            ++m_position;
            Json object;
            object.kind = Json::Kind::Object;
            if (consume('}')) {
                return object;
            }
            for (;;) {
                if (!consume('"')) {
                    return std::nullopt;
                }
                auto key = read_string();
                if (!key || !consume(':')) {
                    return std::nullopt;
                }
                auto item = read_value(depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                // Members keep their source order, and a repeated key is stored again rather than
                // replacing the first.
                object.object.emplace_back(std::move(*key), std::move(*item));
                if (consume(',')) {
                    continue;
                }
                if (consume('}')) {
                    return object;
                }
                return std::nullopt;
            }
        }
        // Only the word itself is matched. In "nullx" the x stays unread and makes the caller
        // fail, as it is neither a separator, a closing bracket nor the end of the text.
        if (m_text.substr(m_position, 4) == "null") {
            m_position += 4;
            return Json::null();
        }
        if (m_text.substr(m_position, 4) == "true") {
            m_position += 4;
            return Json::of(true);
        }
        if (m_text.substr(m_position, 5) == "false") {
            m_position += 5;
            return Json::of(false);
        }
        auto start = m_position;
        while (m_position < m_text.size()
            && std::string_view("+-0123456789.eE").find(m_text[m_position]) != std::string_view::npos) {
            ++m_position;
        }
        if (start == m_position) {
            return std::nullopt;
        }
        // strtod needs a terminated string, which a view into the middle of the text is not, hence
        // the copy.
        return Json::of(std::strtod(std::string(m_text.substr(start, m_position - start)).c_str(), nullptr));
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
};

void write(std::string& out, Json const& value)
{
    switch (value.kind) {
    case Json::Kind::Null:
        out += "null";
        return;
    case Json::Kind::Bool:
        out += value.boolean ? "true" : "false";
        return;
    case Json::Kind::Number: {
        char buffer[64];
        // Nine significant digits are enough to tell any two f32 values apart.
        std::snprintf(buffer, sizeof buffer, "%.9g", value.number);
        out += buffer;
        return;
    }
    case Json::Kind::String:
        base::append_json_quoted(out, value.string);
        return;
    case Json::Kind::Array:
        out += '[';
        for (std::size_t i = 0; i < value.array.size(); ++i) {
            if (i) {
                out += ',';
            }
            write(out, value.array[i]);
        }
        out += ']';
        return;
    case Json::Kind::Object:
        out += '{';
        for (std::size_t i = 0; i < value.object.size(); ++i) {
            if (i) {
                out += ',';
            }
            // The key is wrapped as a String value so that it gets the same quoting and escaping
            // as other strings.
            write(out, Json::of(value.object[i].first));
            out += ':';
            write(out, value.object[i].second);
        }
        out += '}';
        return;
    }
}

}

// Searches in order, so the first of several equal keys wins. The pointer refers into this value's
// own vector: it must not be used after the value is destroyed or its members are added to or
// removed. Null means that no such key exists.
Json const* Json::member(std::string_view name) const
{
    for (auto const& [key, value] : object) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<Json> parse_json(std::string_view text) { return Reader(text).read_document(); }

std::string to_json_text(Json const& value)
{
    std::string out;
    write(out, value);
    return out;
}

bool json_equal(Json const& a, Json const& b)
{
    if (a.kind != b.kind) {
        return false;
    }
    switch (a.kind) {
    case Json::Kind::Null:
        return true;
    case Json::Kind::Bool:
        return a.boolean == b.boolean;
    case Json::Kind::Number: {
        if (a.number == b.number) {
            return true;
        }
        // The tolerance follows the larger magnitude: 100 and 100.00005 are equal, since 0.00005
        // is below 100.00005 * 1e-6. Next to zero it shrinks as well, so 0 does not equal 1e-9.
        double scale = std::max(std::fabs(a.number), std::fabs(b.number));
        return std::fabs(a.number - b.number) <= scale * 1e-6;
    }
    case Json::Kind::String:
        return a.string == b.string;
    case Json::Kind::Array:
        if (a.array.size() != b.array.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.array.size(); ++i) {
            if (!json_equal(a.array[i], b.array[i])) {
                return false;
            }
        }
        return true;
    case Json::Kind::Object:
        // Objects match when their compact texts match, so member order counts, and numbers inside
        // them are compared as printed to nine digits.
        return to_json_text(a) == to_json_text(b);
    }
    return false;
}

}
