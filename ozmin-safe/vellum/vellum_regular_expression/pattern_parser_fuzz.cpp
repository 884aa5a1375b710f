/*
 * Feeds arbitrary bytes to the pattern parser and aborts when a result breaks what the parser
 * promises. The input is split into flags and pattern and parsed once. A valid tree is walked
 * recursively to check spans, quantifier bounds and class ranges, while a refusal is checked for
 * its message, labels and help. Independently of that result, a pattern taken by the plain scan
 * must also parse with empty flags and with u.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ozmin-safe/vellum/vellum_regular_expression/detail/plain_pattern_scan.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace {

using namespace vellum::regular_expression;

// Nonzero bases, so that a span built without its base falls below the pattern start and fails the
// check.
constexpr std::uint32_t pattern_offset = 1000;
constexpr std::uint32_t flags_offset = 5000;

// Calls abort itself because assert disappears when NDEBUG is defined, and the fuzzer reports the
// abort as a crash.
void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Every span lies inside the pattern text (or "(?:)" for an empty one).
class SpanChecker {
public:
    // `end` is an absolute offset, one past the last byte of the pattern.
    explicit SpanChecker(std::uint32_t end)
        : m_end(end)
    {
    }

    // Equal start and end pass, since an empty alternative, as in "a|", covers no text.
    void span(Span span) { require(span.start >= pattern_offset && span.start <= span.end && span.end <= m_end); }

    void disjunction(Disjunction const& node)
    {
        span(node.span);
        require(!node.alternatives.empty());
        for (auto const& alternative : node.alternatives) {
            span(alternative.span);
            for (auto const& term : alternative.terms) {
                this->term(term);
            }
        }
    }

    void term(Term const& term)
    {
        span(term_span(term));
        if (auto const* lookaround = std::get_if<std::unique_ptr<LookaroundAssertion>>(&term)) {
            disjunction((*lookaround)->body);
        } else if (auto const* quantifier = std::get_if<std::unique_ptr<Quantifier>>(&term)) {
            // No max means unbounded, so there is nothing to compare; "{2,1}" must have been
            // refused earlier.
            require(!(*quantifier)->max || *(*quantifier)->max >= (*quantifier)->min);
            this->term((*quantifier)->body);
        } else if (auto const* group = std::get_if<std::unique_ptr<CapturingGroup>>(&term)) {
            disjunction((*group)->body);
        } else if (auto const* group = std::get_if<std::unique_ptr<IgnoreGroup>>(&term)) {
            disjunction((*group)->body);
        } else if (auto const* klass = std::get_if<std::unique_ptr<CharacterClass>>(&term)) {
            character_class(**klass);
        }
    }

    void character_class(CharacterClass const& node)
    {
        span(node.span);
        require(!(node.negative && node.strings));
        for (auto const& element : node.body) {
            span(class_element_span(element));
            if (auto const* nested = std::get_if<std::unique_ptr<CharacterClass>>(&element)) {
                character_class(**nested);
            } else if (auto const* range = std::get_if<CharacterClassRange>(&element)) {
                // Equal ends are valid, as in "[a-a]"; "[b-a]" must not reach the tree.
                require(range->min.value <= range->max.value);
            }
        }
    }

private:
    std::uint32_t m_end;
};

}

// Input: flags text, a NUL byte, then the pattern text (no NUL: pattern only, no flags).
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    PatternParseInput parse_input;
    parse_input.pattern_offset = pattern_offset;
    parse_input.flags_offset = flags_offset;
    auto split = input.find('\0');
    // A leading NUL gives an empty flags text, which is still checked, while no NUL leaves the
    // flags unset.
    if (split == std::string_view::npos) {
        parse_input.pattern = input;
    } else {
        parse_input.flags = input.substr(0, split);
        parse_input.pattern = input.substr(split + 1);
    }
    // An empty pattern is read as the four bytes of "(?:)", so its spans may reach 1004.
    auto pattern_end
        = pattern_offset + static_cast<std::uint32_t>(parse_input.pattern.empty() ? 4 : parse_input.pattern.size());
    auto result = parse_regexp_pattern(parse_input);
    // The plain scan never takes a pattern the grammar refuses, with or without the u flag.
    if (detail::plain_pattern_accepted(parse_input.pattern)) {
        for (std::string_view flags : { "", "u" }) {
            require(parse_regexp_pattern(PatternParseInput { parse_input.pattern, flags, pattern_offset, flags_offset })
                        .has_value());
        }
    }
    if (result) {
        SpanChecker(pattern_end).disjunction(result->body);
        // A name shared by alternatives is listed once: "(?<a>x)|(?<a>y)" has two groups and one
        // name.
        require(result->group_names.size() <= result->capturing_group_count);
        (void)dump_pattern(*result);
        return 0;
    }
    auto const& diagnostic = result.error();
    require(diagnostic.message.starts_with("Invalid regular expression: "));
    require(diagnostic.labels && !diagnostic.labels->empty() && diagnostic.help);
    for (auto const& label : *diagnostic.labels) {
        // Labels may be empty, so one at the very end of the pattern passes.
        bool in_pattern = label.offset >= pattern_offset && label.offset + label.length <= pattern_end;
        bool in_flags = parse_input.flags && label.offset >= flags_offset
            && label.offset + label.length <= flags_offset + parse_input.flags->size();
        require(in_pattern || in_flags);
    }
    return 0;
}
