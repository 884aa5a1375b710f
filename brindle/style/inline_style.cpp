/*
 * Applies the text of an inline style to a `Style`, one declaration at a time, so that parsed
 * declarations can be reused through a cache. Text is cut at its top-level semicolons; each piece
 * is looked up, or parsed into a temporary style with a log, and the logged entries are then added
 * to the real style in source order. Text that cannot be cut reliably is parsed whole and bypasses
 * the cache. The cache guards its table and byte count with one mutex.
 */
#include "brindle/style/inline_style.h"

#include <algorithm>

#include "brindle/css/css_rule.h"
#include "brindle/css/text_utilities.h"
#include "brindle/string_id/document_names.h"

namespace brindle::style {

namespace {

bool is_css_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_css_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_css_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The splitter knows quotes and brackets but not comments, escapes or blocks. In `a: "x\";y"` it
// would take the escaped quote for the end of the string and cut at the semicolon, so such text
// goes to the full parser.
bool needs_whole_parse(std::string_view text)
{
    return text.find("/*") != std::string_view::npos || text.find_first_of("\\{}") != std::string_view::npos;
}

// Declarations parsed into typed values as they come.
class TypedDeclarations final : public css::DeclarationTarget {
public:
    TypedDeclarations(Style& style, string_id::DocumentNames& names, css::DocumentContainer* container)
        : m_style(style)
        , m_names(names)
        , m_container(container)
    {
    }
    // Hands out the style's own flag by reference, so a value set on the style before parsing is
    // what the parser sees.
    std::uint8_t& skip_raw_copies() override { return m_style.skip_raw_copies; }
    void add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view base_url, bool important,
        css::DocumentContainer*, css::AnyValue, css::TokenSource const*) override
    {
        parse_css_declarations(m_style, m_names, property, std::move(value), base_url, important, m_container);
    }

private:
    Style& m_style;
    string_id::DocumentNames& m_names;
    css::DocumentContainer* m_container;
};

void parse_into(Style& style, string_id::DocumentNames& names, std::string_view text, css::DocumentContainer* container)
{
    TypedDeclarations target(style, names, container);
    css::parse_declaration_block(target, names, css::parse_css_text(text, css::parse_component_values), "", container);
}

// Folds ASCII capitals in `text` alone, so `lower` must already be lower-case. The sizes are
// compared first because `std::equal` would otherwise read past a shorter `lower`.
bool lower_equals(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
    });
}

// A dimension in a viewport unit, at any depth: its pixels depend on the document.
bool holds_viewport_unit(std::span<css::CssToken const> tokens)
{
    for (auto const& token : tokens) {
        if (token.kind == css::kind_dimension) {
            std::string_view unit = token.text;
            // Units of three or five letters may carry a `d`, `l` or `s` prefix, which is dropped
            // before the comparison: `dvh` becomes `vh` and `svmin` becomes `vmin`. Setting bit
            // 0x20 lower-cases the letter.
            if (unit.size() == 3 || unit.size() == 5) {
                char first = static_cast<char>(unit[0] | 0x20);
                if (first == 'd' || first == 'l' || first == 's') {
                    unit.remove_prefix(1);
                }
            }
            if (lower_equals(unit, "vw") || lower_equals(unit, "vh") || lower_equals(unit, "vmin")
                || lower_equals(unit, "vmax")) {
                return true;
            }
        }
        if (token.has_children() && holds_viewport_unit(std::span(token.children.begin(), token.children.end()))) {
            return true;
        }
    }
    return false;
}

// The marker must be a whole name: `-bn-anim: 1` matches, while `-bn-animate: 1` does not.
bool starts_animation_marker(std::string_view text)
{
    constexpr std::string_view marker = "-bn-anim";
    if (text.substr(0, marker.size()) != marker) {
        return false;
    }
    return text.size() == marker.size() || text[marker.size()] == ':' || is_css_space(text[marker.size()]);
}

}

// Returns a copy made under the lock, so the caller may move values out of the result without
// emptying the cached entry.
std::optional<std::vector<StyleLogEntry>> DeclarationCache::find(std::string const& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_table.find(key);
    if (found == m_table.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A table over either limit is emptied whole before the new entry goes in; single entries are not
// evicted. The limits are tested before inserting, so the table can reach `max_entries` + 1
// entries. When two threads miss the same key, `try_emplace` keeps the first result and the key's
// bytes are counted once.
void DeclarationCache::insert(std::string const& key, std::vector<StyleLogEntry> const& declarations)
{
    std::lock_guard lock(m_mutex);
    if (m_table.size() > max_entries || (m_key_bytes > max_key_bytes && !m_table.empty())) {
        m_table.clear();
        m_key_bytes = 0;
    } else if (m_key_bytes > max_key_bytes) {
        m_key_bytes = 0;
    }
    if (m_table.try_emplace(key, declarations).second) {
        m_key_bytes += key.size();
    }
}

std::size_t DeclarationCache::size()
{
    std::lock_guard lock(m_mutex);
    return m_table.size();
}

std::uint64_t DeclarationCache::key_bytes()
{
    std::lock_guard lock(m_mutex);
    return m_key_bytes;
}

// Returns trimmed views into `text`, which must outlive them. `a: url(x;y); ; b: "p;q"` gives two
// pieces: semicolons inside brackets or quotes do not cut, and blank pieces are dropped.
std::optional<std::vector<std::string_view>> split_declaration_texts(std::string_view text)
{
    std::vector<std::string_view> declarations;
    char quote = 0;
    int depth = 0;
    std::size_t start = 0;
    auto finish = [&](std::size_t end) {
        auto piece = trim(text.substr(start, end - start));
        if (!piece.empty()) {
            declarations.push_back(piece);
        }
        start = end + 1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            if (--depth < 0) {
                return std::nullopt;
            }
        } else if (c == ';' && depth == 0) {
            finish(i);
        }
    }
    // An unclosed quote or bracket can take in later semicolons, so the cuts made so far cannot be
    // relied on and the caller parses the text whole.
    if (quote || depth > 0) {
        return std::nullopt;
    }
    finish(text.size());
    return declarations;
}

void add_inline_text(Style& style, string_id::DocumentNames& names, DeclarationCache* cache, std::string_view text,
    css::DocumentContainer* container)
{
    std::optional<std::vector<std::string_view>> pieces;
    if (!needs_whole_parse(text)) {
        pieces = split_declaration_texts(text);
    }
    if (!pieces) {
        parse_into(style, names, text, container);
        return;
    }
    // Stays set once the marker is met, so the pieces after it take the animation path as well.
    bool animated = false;
    for (auto piece : *pieces) {
        if (starts_animation_marker(piece)) {
            animated = true;
        }
        // The values after the marker are a running animation's, new every frame: they are
        // applied, but neither cached nor copied into raw twins, which hold what the
        // widget declared (the layers read its transforms and opacity from them).
        if (animated) {
            Style parsed;
            parsed.declaration_log.emplace();
            parsed.skip_raw_copies = 1;
            TypedDeclarations target(parsed, names, container);
            css::parse_declaration_block(
                target, names, css::parse_css_text(piece, css::parse_component_values), "", container);
            for (auto& entry : *parsed.declaration_log) {
                style.add_property(
                    entry.property, PropertyDeclaration { std::move(entry.value), 0, entry.important, entry.has_var });
            }
            continue;
        }
        std::string key(piece);
        // The result may depend on whether there is a container, so the key ends in a byte that
        // says so. `'\0'` is appended as a real character, which keeps the two keys the same
        // length but distinct.
        key += container ? '\1' : '\0';
        std::optional<std::vector<StyleLogEntry>> declarations;
        if (cache) {
            declarations = cache->find(key);
        }
        if (!declarations) {
            auto tokens = css::parse_css_text(piece, css::parse_component_values);
            // Has to be worked out before the tokens are moved into the parser below. It is false
            // without a cache, which also guards the later `insert` through the pointer.
            bool cacheable = cache && piece.size() <= DeclarationCache::max_declaration_bytes
                && !holds_viewport_unit(std::span(tokens.begin(), tokens.end()));
            Style parsed;
            parsed.declaration_log.emplace();
            TypedDeclarations target(parsed, names, container);
            css::parse_declaration_block(target, names, std::move(tokens), "", container);
            declarations = std::move(*parsed.declaration_log);
            // NOTE: ids of a document's own names mean nothing to another document, so a
            // declaration that holds one is not shared.
            cacheable = cacheable && std::none_of(declarations->begin(), declarations->end(), [](auto const& entry) {
                return string_id::DocumentNames::is_own_id(entry.property);
            });
            if (cacheable) {
                // Must come before the loop below, which moves the values out of `declarations`.
                cache->insert(key, *declarations);
            }
        }
        for (auto& entry : *declarations) {
            style.add_property(
                entry.property, PropertyDeclaration { std::move(entry.value), 0, entry.important, entry.has_var });
        }
    }
}

}
