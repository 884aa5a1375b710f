#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ozmin-safe/vellum/vellum_regular_expression/diagnostic.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_reader.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_tree.h"

namespace vellum::regular_expression::detail {

// A group name as written and with its escapes decoded.
struct GroupName {
    Span span; // Of the name text between "<" and ">".
    std::string_view raw;
    std::string decoded;
};

// The state of one pattern parse. Every rule returns its node, or none: when
// `failed()` is then set the parse has ended with `error()`, otherwise nothing
// matched and the reader is back where the rule started.
class PatternParserState {
public:
    PatternParserState(std::string_view text, std::uint32_t pattern_offset, bool unicode_mode, bool unicode_sets_mode);

    // Counts capturing groups and checks group names before the grammar runs.
    bool pre_scan();

    std::optional<Disjunction> parse_disjunction();

    bool failed() const { return m_error.has_value(); }
    Diagnostic take_error() { return std::move(*m_error); }
    PatternReader& reader() { return m_reader; }
    Span span(std::uint32_t start, std::uint32_t end) const;
    std::uint32_t capturing_group_count() const { return m_capturing_group_count; }
    std::vector<std::string> const& group_names() const { return m_group_names; }
    void set_named_groups_mode(bool on) { m_named_groups_mode = on; }
    bool named_groups_mode() const { return m_named_groups_mode; }

private:
    friend class DepthGuard;

    // A group or lookaround whose body is being read. The disjunction keeps its open
    // nests in a list instead of on the native stack, so that the depth of a pattern
    // costs no native stack.
    struct OpenNest {
        enum class Kind : std::uint8_t { Whole, Lookaround, CapturingGroup, IgnoreGroup };
        Kind kind { Kind::Whole };
        LookaroundAssertionKind lookaround { LookaroundAssertionKind::Lookahead };
        std::uint32_t start { 0 }; // Of the opening "(" (of the disjunction for the whole pattern).
        std::uint32_t body_start { 0 };
        std::optional<std::string_view> name {};
        std::optional<GroupModifiers> modifiers {};
        Disjunction body { .span = {}, .alternatives = {} }; // The alternatives read so far.
        Alternative alternative { .span = {}, .terms = {} }; // The one being read.
        std::uint32_t alternative_start { 0 };
        std::uint32_t alternative_end { 0 };
    };
    enum class TermStep : std::uint8_t { Read, Opened, Nothing };

    // Terms, groups and escapes. `parse_term` reads a whole term into `term`, or opens a
    // group or lookaround onto `open`, or reads nothing (the alternative ends, or the
    // parse has failed).
    TermStep parse_term(std::vector<OpenNest>& open, std::optional<Term>& term);
    // Closes the innermost open nest at its ")": its term, with a quantifier where one may follow.
    std::optional<Term> close_nest(OpenNest nest);
    bool open_group(std::vector<OpenNest>& open, std::uint32_t start);
    std::optional<Term> parse_atom(std::uint32_t start);
    std::optional<Term> parse_extended_atom(std::uint32_t start);
    std::optional<Term> parse_atom_escape(std::uint32_t start);
    struct QuantifierBounds {
        std::uint64_t min;
        std::optional<std::uint64_t> max;
        bool greedy;
    };
    std::optional<QuantifierBounds> read_quantifier();
    std::optional<std::uint64_t> read_pattern_decimal_digits();
    std::optional<Character> read_character_escape(std::uint32_t start);
    std::optional<std::uint32_t> read_unicode_escape(std::uint32_t start, bool in_group_name);
    std::optional<CharacterClassEscape> read_character_class_escape(std::uint32_t start);
    std::optional<GroupName> read_group_name();
    std::optional<char32_t> read_group_name_character(bool first);
    Term wrap_in_quantifier(Term atom, std::uint32_t start);

    // Character classes and property escapes.
    std::optional<Term> parse_character_class();
    bool parse_class_ranges(std::vector<ClassElement>& body);
    std::optional<ClassElement> parse_class_atom();
    bool parse_class_set_expression(CharacterClass& node);
    std::optional<ClassElement> parse_class_set_range();
    std::optional<ClassElement> parse_class_set_operand();
    std::optional<Character> parse_class_set_character();
    std::optional<ClassElement> parse_nested_class();
    std::optional<ClassElement> parse_class_string_disjunction();
    bool class_union_operands(CharacterClass& node);
    bool class_intersection_operands(CharacterClass& node);
    bool class_subtraction_operands(CharacterClass& node);
    std::optional<UnicodePropertyEscape> parse_unicode_property_escape(std::uint32_t start);

    // Sets the error (the first one wins) and answers none.
    std::nullopt_t fail(Diagnostic diagnostic);
    bool enter_nesting(std::uint32_t start);
    void leave_nesting() { --m_depth; }

    // Duplicate-name check of the pre-scan.
    struct PathEntry {
        std::uint32_t disjunction; // Unique per group; 0 is the whole pattern.
        std::uint32_t alternative;
    };
    bool record_group_name(GroupName name, std::span<PathEntry const> path);

    PatternReader m_reader;
    std::uint32_t m_pattern_offset;
    bool m_unicode_mode;
    bool m_unicode_sets_mode;
    bool m_named_groups_mode { false };
    std::uint32_t m_capturing_group_count { 0 };
    std::uint32_t m_depth { 0 };
    // Nested classes of the v flag still recurse: a level is refused when the native
    // stack left falls under a reserve, so that a small thread stack cannot overflow.
    std::uintptr_t m_stack_floor { 0 };
    std::optional<Diagnostic> m_error;

    // Group names: decoded name → order of first appearance.
    std::unordered_map<std::string, std::uint32_t> m_group_name_table;
    std::vector<std::string> m_group_names;

    // The paths of the named groups, one trie per name. A node is one (disjunction,
    // alternative) step; it remembers the earliest group ending at it and the earliest
    // groups that pass through it into two different disjunctions.
    struct TrieKey {
        std::uint32_t parent;
        std::uint32_t disjunction;
        std::uint32_t alternative;
        bool operator==(TrieKey const&) const = default;
    };
    struct TrieKeyHash {
        std::size_t operator()(TrieKey const& key) const;
    };
    struct TrieNode {
        std::uint32_t ends_here;
        std::uint32_t first_pass;
        std::uint32_t first_pass_disjunction;
        std::uint32_t second_pass; // Earliest passing into a disjunction other than the first's.
    };
    std::unordered_map<TrieKey, std::uint32_t, TrieKeyHash> m_trie_children;
    std::vector<TrieNode> m_trie_nodes;
    std::vector<Span> m_named_group_spans; // By order of appearance of each named group.
    std::unordered_map<std::string, std::uint32_t> m_trie_roots;
};

// Counts one level of nesting for as long as it lives; `entered()` is false (and the
// parse has failed) when the level would pass the limit.
class DepthGuard {
public:
    DepthGuard(PatternParserState& state, std::uint32_t start)
        : m_state(state)
        , m_entered(state.enter_nesting(start))
    {
    }
    ~DepthGuard()
    {
        if (m_entered) {
            m_state.leave_nesting();
        }
    }
    DepthGuard(DepthGuard const&) = delete;
    DepthGuard& operator=(DepthGuard const&) = delete;
    bool entered() const { return m_entered; }

private:
    PatternParserState& m_state;
    bool m_entered;
};

}
