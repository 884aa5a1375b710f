#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/interned_names.h"
#include "brindle/css/selector.h"
#include "brindle/css/token_arena.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::css {

// A fixed set of lowercase names, sorted by their first byte, which is a lowercase ASCII
// letter. OPTIMIZATION: a lookup compares only the names that share the first letter.
template<std::size_t N> class FirstLetterNameSet {
public:
    consteval explicit FirstLetterNameSet(std::array<std::string_view, N> const& names)
        : m_names(names)
    {
        std::size_t k = 0;
        for (std::size_t letter = 0; letter < 26; ++letter) {
            m_starts[letter] = static_cast<std::uint8_t>(k);
            while (k < N && m_names[k][0] == static_cast<char>('a' + letter)) {
                ++k;
            }
        }
        m_starts[26] = static_cast<std::uint8_t>(k);
    }

    // True when every name was counted: the list is sorted by first letter (check it with
    // a `static_assert`).
    consteval bool is_sorted() const { return N < 256 && m_starts[26] == N; }

    bool contains(std::string_view name) const
    {
        if (name.empty() || name[0] < 'a' || name[0] > 'z') {
            return false;
        }
        auto letter = static_cast<std::size_t>(name[0] - 'a');
        for (std::size_t k = m_starts[letter]; k < m_starts[letter + 1]; ++k) {
            if (m_names[k] == name) {
                return true;
            }
        }
        return false;
    }

private:
    std::array<std::string_view, N> m_names;
    std::array<std::uint8_t, 27> m_starts {};
};

// A selector may hold at most this many compounds, those in its arguments included.
constexpr std::int32_t max_compounds = 128;

// Carried through one parse and through every nested argument list.
struct SelectorParseContext {
    // Selector lists being parsed around the current one; 0 at the top of a rule.
    std::int32_t depth { 0 };
    // Compounds parsed so far for the current top-level complex selector.
    std::int32_t compounds { 0 };
};

// Bit 0: forgiving (bad items are skipped). 2 and 3: items with a pseudo-element are refused.
enum class SelectorListMode : std::uint8_t { StyleRule = 0, Forgiving = 1, Not = 2, ForgivingNoPseudoElements = 3 };

// The document mode as the HTML parser decided it; quirks mode lowercases classes and IDs.
enum class DocumentMode : std::uint8_t { NoQuirks = 0, Quirks = 1, LimitedQuirks = 2 };

// What every selector parser shares: the name table, the document mode and the budget.
struct SelectorParser {
    string_id::DocumentNames& table;
    DocumentMode quirks;
    SelectorParseContext& context;
    // When set, names are interned through it (the parse of a whole style sheet).
    InternedNames* names { nullptr };
    // Where the records go: the kept arena of the parse running on this thread when the
    // parser is made, or outside a parse a fresh arena of the parser's own. Records live as
    // long as the arena; every `SelectorList` the parser gives keeps it alive.
    TokenArenaReference arena { TokenArenaReference::kept_or_fresh() };
    // Off, the parsers take only their general steps: every list is split at its commas
    // before its items are parsed, and An+B arguments are serialised through the token
    // serialiser. The tests and the fuzz target compare both.
    bool short_paths_for_testing { true };

    std::uint32_t intern(std::string_view name) const { return names ? names->intern(name) : intern_in_table(name); }
    std::uint32_t intern_in_table(std::string_view name) const;

    // Copies into records of `arena`: details, a text (null when empty) and a list of
    // rightmost nodes (null when empty).
    SimpleSelectorDetails const* keep_details(SimpleSelectorDetails const& details) const;
    char const* keep_text(std::string_view text) const;
    Selector* const* keep_list(std::span<Selector* const> list) const;
};

// The rightmost nodes of a list being parsed.
using SelectorNodes = absl::InlinedVector<Selector*, 2>;

// Parses a selector list (component values, whitespace present). An empty list means
// invalid in the strict modes.
SelectorList parse_selector_list(std::span<CssToken const> tokens, SelectorListMode mode, SelectorParser const& parser);

// `parse_selector_list` into `nodes` (empty first), whose records stay in the parser's
// arena: for lists held by records of that arena.
void parse_selector_list_into(
    std::span<CssToken const> tokens, SelectorListMode mode, SelectorParser const& parser, SelectorNodes& nodes);

// Parses one complex selector; gives its rightmost node (a record of the parser's arena),
// or null when it is invalid.
Selector* parse_complex_selector(std::span<CssToken const> tokens, SelectorParser const& parser);

// Parses one compound at `position` and advances past what it used; nothing when invalid.
// Its conditions are a record of the parser's arena.
std::optional<CompoundSelector> parse_compound_selector(
    std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser);

// Reads "ident|", "*|" or "|" at `position`; the prefix text ("" for none), advancing past it.
std::string parse_namespace_prefix(std::span<CssToken const> tokens, std::size_t& position);

// Reads one pseudo-class at `position` (a ':' and an identifier or function) and
// advances by 2; otherwise gives `no_simple_selector()` and leaves the position alone.
SimpleSelector parse_pseudo_class(
    std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser);

// Reads the pseudo-class that `name_token` (the token after a ':') names into `out`, a
// default `SimpleSelector`; false when it names none (`out` is then to be dropped).
bool parse_pseudo_class_into(CssToken const& name_token, SelectorParser const& parser, SimpleSelector& out);

// The selector of one nth function; `allow_of` for nth-child and nth-last-child.
SimpleSelector parse_nth_argument(CssToken const& function, bool allow_of, SelectorParser const& parser);

// A pseudo-class selector named `name_id` with an empty argument list.
SimpleSelector make_pseudo_class_selector(std::uint32_t name_id);

// The simple selector that stands for no selector.
SimpleSelector no_simple_selector();

// Reads An+B from an argument text (already trimmed and lowercased); false when invalid.
bool parse_an_plus_b(std::string_view text, std::int32_t& a, std::int32_t& b);

}
