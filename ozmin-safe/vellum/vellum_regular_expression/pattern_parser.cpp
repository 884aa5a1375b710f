#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

#include <limits>
#include <string>

#include "base/check.h"
#include "base/checked_math.h"
#include "ozmin-safe/vellum/vellum_regular_expression/detail/pattern_parser_state.h"
#include "ozmin-safe/vellum/vellum_regular_expression/messages.h"
#include "platform/thread.h"

namespace vellum::regular_expression {

namespace detail {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Native stack kept free below the deepest nested class for the work done there (building
// the diagnostic, the sanitizers' own frames).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t stack_reserve = 256 * 1024;
#else
constexpr std::uintptr_t stack_reserve = 32 * 1024;
#endif

}

PatternParserState::PatternParserState(
    std::string_view text, std::uint32_t pattern_offset, bool unicode_mode, bool unicode_sets_mode)
    : m_reader(text, unicode_mode)
    , m_pattern_offset(pattern_offset)
    , m_unicode_mode(unicode_mode)
    , m_unicode_sets_mode(unicode_sets_mode)
{
    auto const low = platform::current_thread_stack_low();
    m_stack_floor = low == 0 ? 0 : low + stack_reserve;
    BASE_CHECK(base::checked_add(pattern_offset, static_cast<std::uint32_t>(text.size())).has_value());
}

Span PatternParserState::span(std::uint32_t start, std::uint32_t end) const
{
    // The constructor checked that the offset plus the text length fits.
    return Span { m_pattern_offset + start, m_pattern_offset + end };
}

std::nullopt_t PatternParserState::fail(Diagnostic diagnostic)
{
    if (!m_error) {
        m_error = std::move(diagnostic);
    }
    return std::nullopt;
}

bool PatternParserState::enter_nesting(std::uint32_t start)
{
    auto const frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (m_depth >= max_nesting_depth || frame < m_stack_floor) {
        fail(regexp_error_nesting_too_deep(span(start, start + 1)));
        return false;
    }
    ++m_depth;
    return true;
}

std::size_t PatternParserState::TrieKeyHash::operator()(TrieKey const& key) const
{
    std::uint64_t mixed = (std::uint64_t { key.parent } << 32)
        ^ (std::uint64_t { key.disjunction } * 0x9E3779B97F4A7C15ull) ^ key.alternative;
    mixed ^= mixed >> 29;
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 32;
    return static_cast<std::size_t>(mixed);
}

// Two groups of one name are allowed only when, at the innermost disjunction that
// encloses both, they sit in different alternatives (ECMA-262, early errors of
// Pattern). Two paths are compatible exactly when they first differ in the
// alternative of one same disjunction; a path that is a prefix of another means one
// group holds the other or both sit in one alternative. The path of a group is the list of (disjunction, alternative)
// steps from the whole pattern down to the alternative that holds the group.
bool PatternParserState::record_group_name(GroupName name, std::span<PathEntry const> path)
{
    auto order = static_cast<std::uint32_t>(m_named_group_spans.size());
    m_named_group_spans.push_back(name.span);

    auto [root_it, root_is_new]
        = m_trie_roots.try_emplace(name.decoded, static_cast<std::uint32_t>(m_trie_nodes.size()));
    if (root_is_new) {
        m_trie_nodes.push_back({ none, none, 0, none });
    }

    // Find the earliest earlier group in conflict.
    std::uint32_t conflict = none;
    auto consider = [&](std::uint32_t candidate) {
        if (candidate < conflict) {
            conflict = candidate;
        }
    };
    std::uint32_t node = root_it->second;
    bool reached_end = true;
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
        auto const& here = m_trie_nodes[node];
        if (depth > 0) {
            consider(here.ends_here); // An enclosing group of the same name.
        }
        // A group that goes on into another disjunction shares this alternative.
        if (here.first_pass != none) {
            consider(here.first_pass_disjunction != path[depth].disjunction ? here.first_pass : here.second_pass);
        }
        auto child = m_trie_children.find(TrieKey { node, path[depth].disjunction, path[depth].alternative });
        if (child == m_trie_children.end()) {
            reached_end = false;
            break;
        }
        node = child->second;
    }
    if (reached_end) {
        consider(m_trie_nodes[node].ends_here);
        consider(m_trie_nodes[node].first_pass);
    }
    if (conflict != none) {
        Span spans[] = { span(m_named_group_spans[conflict].start, m_named_group_spans[conflict].end),
            span(name.span.start, name.span.end) };
        fail(regexp_error_duplicated_group_names(spans));
        return false;
    }

    // Enter this group's path.
    node = root_it->second;
    for (auto const& step : path) {
        auto& here = m_trie_nodes[node];
        if (here.first_pass == none) {
            here.first_pass = order;
            here.first_pass_disjunction = step.disjunction;
        } else if (here.second_pass == none && here.first_pass_disjunction != step.disjunction) {
            here.second_pass = order;
        }
        auto [child, is_new]
            = m_trie_children.try_emplace(TrieKey { node, step.disjunction, step.alternative }, m_trie_nodes.size());
        if (is_new) {
            m_trie_nodes.push_back({ none, none, 0, none });
        }
        node = child->second;
    }
    if (m_trie_nodes[node].ends_here == none) {
        m_trie_nodes[node].ends_here = order;
    }

    if (m_group_name_table.try_emplace(name.decoded, static_cast<std::uint32_t>(m_group_names.size())).second) {
        m_group_names.push_back(std::move(name.decoded));
    }
    return true;
}

bool PatternParserState::pre_scan()
{
    auto units = m_reader.units();
    std::vector<PathEntry> path { PathEntry { 0, 0 } };
    std::uint32_t next_disjunction = 1;
    std::uint64_t count = 0;
    std::uint32_t class_depth = 0;

    // Whether a ">" follows a malformed name is asked often; one backward look answers
    // it for every position.
    std::size_t last_closing_angle = std::string_view::npos;
    for (std::size_t j = units.size(); j > 0; --j) {
        if (units[j - 1].value == '>') {
            last_closing_angle = j - 1;
            break;
        }
    }

    std::size_t i = 0;
    while (i < units.size()) {
        auto value = units[i].value;
        if (value == '\\') {
            i += 2;
            continue;
        }
        if (class_depth > 0) {
            // NOTE: with the v flag classes nest, so a "]" may close only an inner one;
            // without it a "[" inside a class is an ordinary character.
            if (value == ']') {
                --class_depth;
            } else if (value == '[' && m_unicode_sets_mode) {
                ++class_depth;
            }
            ++i;
            continue;
        }
        switch (value) {
        case '[':
            class_depth = 1;
            break;
        case '|':
            ++path.back().alternative;
            break;
        case ')':
            if (path.size() > 1) {
                path.pop_back();
            }
            break;
        case '(': {
            if (path.size() > max_nesting_depth) {
                fail(regexp_error_nesting_too_deep(span(units[i].start, units[i].end)));
                return false;
            }
            path.push_back(PathEntry { next_disjunction++, 0 });
            auto peek = [&](std::size_t ahead) -> std::uint32_t {
                return i + ahead < units.size() ? units[i + ahead].value : 0;
            };
            if (peek(1) != '?') {
                ++count;
                break;
            }
            if (peek(2) != '<' || peek(3) == '=' || peek(3) == '!') {
                break;
            }
            ++count;
            // Read the name as the grammar will; a malformed one is left for the
            // grammar to report.
            m_reader.seek(i + 2);
            auto name = read_group_name();
            if (name) {
                // The group's own body is not part of its path.
                if (!record_group_name(std::move(*name), std::span(path).first(path.size() - 1))) {
                    return false;
                }
                i = m_reader.index();
                continue;
            }
            m_error.reset();
            if (last_closing_angle == std::string_view::npos || last_closing_angle < i + 3) {
                i = units.size();
                continue;
            }
            break;
        }
        default:
            break;
        }
        ++i;
    }
    m_reader.seek(0);

    // 4294967295 is kept free so that every group number fits 32 bits.
    if (count >= std::numeric_limits<std::uint32_t>::max()) {
        fail(regexp_error_too_many_groups(span(0, 0)));
        return false;
    }
    m_capturing_group_count = static_cast<std::uint32_t>(count);
    return true;
}

}

namespace {

// Checks the flags text; sets the two mode bits.
std::optional<Diagnostic> check_flags(std::string_view flags, std::uint32_t flags_offset, bool& unicode, bool& sets)
{
    BASE_CHECK(base::checked_add(flags_offset, static_cast<std::uint32_t>(flags.size())).has_value());
    bool seen[128] = {};
    std::size_t at = 0;
    while (at < flags.size()) {
        auto [code_point, length] = decode_utf8_at(flags, at);
        Span where { static_cast<std::uint32_t>(flags_offset + at),
            static_cast<std::uint32_t>(flags_offset + at + length) };
        std::string_view written = flags.substr(at, length);
        at += length;
        if (code_point < 128 && seen[code_point]) {
            return regexp_error_duplicated_flag(where, written);
        }
        if (code_point >= 128 || valid_flag_letters.find(static_cast<char>(code_point)) == std::string_view::npos) {
            return regexp_error_unknown_flag(where, written);
        }
        seen[code_point] = true;
        if ((code_point == 'u' && seen[std::size_t { 'v' }]) || (code_point == 'v' && seen[std::size_t { 'u' }])) {
            return regexp_error_u_and_v(where);
        }
        unicode = unicode || code_point == 'u' || code_point == 'v';
        sets = sets || code_point == 'v';
    }
    return std::nullopt;
}

}

base::Result<Pattern, Diagnostic> parse_regexp_pattern(PatternParseInput const& input)
{
    // Flags.
    bool unicode_mode = false;
    bool unicode_sets_mode = false;
    if (input.flags) {
        if (auto error = check_flags(*input.flags, input.flags_offset, unicode_mode, unicode_sets_mode)) {
            return std::move(*error);
        }
    }

    // Reader, over "(?:)" for an empty pattern.
    std::string_view text = input.pattern.empty() ? std::string_view("(?:)") : input.pattern;
    BASE_CHECK(text.size() < std::numeric_limits<std::uint32_t>::max());
    detail::PatternParserState state(text, input.pattern_offset, unicode_mode, unicode_sets_mode);

    // Pre-scan: capturing groups and their names.
    if (!state.pre_scan()) {
        return state.take_error();
    }

    // The grammar.
    state.set_named_groups_mode(!state.group_names().empty() || unicode_mode);
    auto body = state.parse_disjunction();
    if (!body) {
        return state.take_error();
    }

    // Nothing may remain.
    if (!state.reader().at_end()) {
        auto at = state.reader().offset();
        return regexp_error_incomplete_pattern(state.span(at, at));
    }
    return Pattern { .span = state.span(0, static_cast<std::uint32_t>(text.size())),
        .body = std::move(*body),
        .capturing_group_count = state.capturing_group_count(),
        .group_names = state.group_names() };
}

base::Result<Pattern, Diagnostic> parse_regexp_literal(std::string_view literal, std::uint32_t literal_offset)
{
    auto last_slash = literal.rfind('/');
    BASE_CHECK(!literal.empty() && literal.front() == '/' && last_slash != 0 && last_slash != std::string_view::npos);
    BASE_CHECK(base::checked_add(literal_offset, static_cast<std::uint32_t>(literal.size())).has_value());
    return parse_regexp_pattern(PatternParseInput { .pattern = literal.substr(1, last_slash - 1),
        .flags = literal.substr(last_slash + 1),
        .pattern_offset = literal_offset + 1,
        .flags_offset = literal_offset + static_cast<std::uint32_t>(last_slash) + 1 });
}

}
