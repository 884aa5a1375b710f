// Builds a small pattern over the letters a and b from the input, matches it with the
// program against short subjects, and checks the outcome against a naive matcher that computes
// every end position of every subexpression: a match exists exactly where the naive matcher
// finds one, at the leftmost such start, and ends where the naive matcher allows; the UCS-2
// reader agrees with the byte reader; the program without its start analysis (no start
// filter, literal prefix, guards, possessive runs or run searches) gives the same match and
// captures; a literal's UTF-8 bytes found in a subject's bytes are its matches over the units.
// Matches run under a small budget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/check.h"
#include "ozmin-safe/quarrow/literal_search.h"
#include "ozmin-safe/quarrow/matcher.h"

namespace {

struct Node {
    enum Kind { Char, Any, Class, Seq, Alt, Star, Plus, Optional, Group } kind;
    char c { 'a' };
    std::vector<std::unique_ptr<Node>> children;
};

class Input {
public:
    Input(std::uint8_t const* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool done() const { return m_at >= m_size; }

private:
    std::uint8_t const* m_data;
    std::size_t m_size;
    std::size_t m_at { 0 };
};

std::unique_ptr<Node> build(Input& in, int depth)
{
    auto node = std::make_unique<Node>();
    std::uint8_t choice = in.next() % (depth > 3 ? 3 : 9);
    node->kind = Node::Kind(choice);
    switch (node->kind) {
    case Node::Char:
        node->c = (in.next() & 1) ? 'b' : 'a';
        break;
    case Node::Seq:
    case Node::Alt:
        node->children.push_back(build(in, depth + 1));
        node->children.push_back(build(in, depth + 1));
        break;
    case Node::Star:
    case Node::Plus:
    case Node::Optional:
    case Node::Group:
        node->children.push_back(build(in, depth + 1));
        break;
    default:
        break;
    }
    return node;
}

std::string print(Node const& node)
{
    switch (node.kind) {
    case Node::Char:
        return std::string(1, node.c);
    case Node::Any:
        return ".";
    case Node::Class:
        return "[ab]";
    case Node::Seq:
        return "(?:" + print(*node.children[0]) + print(*node.children[1]) + ")";
    case Node::Alt:
        return "(?:" + print(*node.children[0]) + "|" + print(*node.children[1]) + ")";
    case Node::Star:
        return "(?:" + print(*node.children[0]) + ")*";
    case Node::Plus:
        return "(?:" + print(*node.children[0]) + ")+";
    case Node::Optional:
        return "(?:" + print(*node.children[0]) + ")?";
    case Node::Group:
        return "(" + print(*node.children[0]) + ")";
    }
    return "";
}

// Every end position of `node` matched from `start`.
std::set<std::size_t> ends(Node const& node, std::string const& subject, std::size_t start)
{
    std::set<std::size_t> result;
    switch (node.kind) {
    case Node::Char:
        if (start < subject.size() && subject[start] == node.c) {
            result.insert(start + 1);
        }
        break;
    case Node::Any:
    case Node::Class:
        if (start < subject.size()) {
            result.insert(start + 1);
        }
        break;
    case Node::Seq:
        for (std::size_t middle : ends(*node.children[0], subject, start)) {
            auto rest = ends(*node.children[1], subject, middle);
            result.insert(rest.begin(), rest.end());
        }
        break;
    case Node::Alt:
        result = ends(*node.children[0], subject, start);
        for (std::size_t end : ends(*node.children[1], subject, start)) {
            result.insert(end);
        }
        break;
    case Node::Group:
        result = ends(*node.children[0], subject, start);
        break;
    case Node::Optional:
        result = ends(*node.children[0], subject, start);
        result.insert(start);
        break;
    case Node::Star:
    case Node::Plus: {
        std::set<std::size_t> frontier { start };
        std::set<std::size_t> reached;
        if (node.kind == Node::Star) {
            reached.insert(start);
        }
        while (!frontier.empty()) {
            std::set<std::size_t> next;
            for (std::size_t at : frontier) {
                for (std::size_t end : ends(*node.children[0], subject, at)) {
                    if (reached.insert(end).second) {
                        next.insert(end);
                    }
                }
            }
            frontier = std::move(next);
        }
        result = std::move(reached);
        break;
    }
    }
    return result;
}

}

// The program as the plain executor runs it: every fact of the start analysis dropped.
quarrow::RegexProgram plain_program(quarrow::RegexProgram const& program)
{
    quarrow::RegexProgram plain = program;
    plain.any_start = true;
    plain.start_units_exact = false;
    plain.byte_prefix.clear();
    plain.unit_prefix.clear();
    plain.byte_prefix_whole = false;
    plain.unit_prefix_whole = false;
    plain.first_run_ip = UINT32_MAX;
    plain.line_starts_only = false;
    plain.single_run = false;
    plain.start_ranges = {};
    plain.run_ranges = {};
    plain.start_ranges_ascii_only = false;
    plain.run_ranges_ascii_only = false;
    plain.run_ranges_start = false;
    plain.byte_alternation = false;
    plain.unit_alternation = false;
    plain.byte_screen = {};
    plain.unit_screen = {};
    for (auto& instruction : plain.instructions) {
        instruction.hint = 0;
    }
    return plain;
}

bool same_match(quarrow::MatchOutcome const& a, quarrow::MatchOutcome const& b)
{
    return a.kind == b.kind && a.start == b.start && a.end == b.end && a.captures == b.captures;
}

// Stops a match after `limit` refills of 4096 steps.
struct SmallBudget final : quarrow::InterruptHook {
    explicit SmallBudget(int refill_limit)
        : limit(refill_limit)
    {
    }
    int limit;
    int refills { 0 };
    bool should_stop() override { return ++refills > limit; }
};

// A pattern of the whole grammar's pieces (lookarounds, back references, lazy and counted
// loops, assertions, classes, non-ASCII characters) under some flags, against the plain
// executor only: the subject's every start, sticky or not, through each reader that can read
// it.
void check_against_plain(Input& in)
{
    static char const* const pieces[] = { "a", "b", "c", "|", "(", ")", "(?:", "(?=", "(?!", "(?<=", "(?<!", "*", "+",
        "?", "*?", "+?", "{1,2}", "{2}", "\\1", "\\b", "^", "$", ".", "[ab]", "[^a]", "\\w", "\\s", " ", "\xD0\xB9",
        "\xF0\x9F\x98\x80", "ab", "abc", "[a-c]+", "\\d", "A" };
    static char const* const flag_texts[] = { "", "i", "u", "m", "s", "iu", "y" };
    static char const* const letters[] = { "a", "b", "c", " ", "A", "1", "\xD0\xB9", "\xF0\x9F\x98\x80", "\n" };
    std::string flags = flag_texts[in.next() % 7];
    std::string pattern;
    for (std::uint8_t count = in.next() % 12; count > 0; --count) {
        pattern += pieces[in.next() % std::size(pieces)];
    }
    bool sticky_flag = flags == "y";
    if (sticky_flag) {
        flags.clear();
    }
    auto program = quarrow::compile_pattern(pattern, flags);
    if (!program) {
        return;
    }
    std::string subject;
    bool ascii = true;
    while (!in.done() && subject.size() < 48) {
        std::uint8_t letter = in.next() % std::size(letters);
        ascii = ascii && (letter < 6 || letter == 8);
        subject += letters[letter];
    }
    std::u16string units;
    // The unit offset of each byte offset that starts a character, and of the end.
    std::vector<std::size_t> unit_at(subject.size() + 1, SIZE_MAX);
    unit_at[subject.size()] = 0;
    for (std::size_t at = 0; at < subject.size();) {
        auto c = std::uint8_t(subject[at]);
        unit_at[at] = units.size();
        if (c < 0x80) {
            units += char16_t(c);
            ++at;
        } else if (c < 0xE0) {
            units += char16_t(((c & 0x1F) << 6) | (subject[at + 1] & 0x3F));
            at += 2;
        } else {
            // The one four-byte letter: U+1F600.
            units += char16_t(0xD83D);
            units += char16_t(0xDE00);
            at += 4;
        }
    }
    unit_at[subject.size()] = units.size();
    bool unicode = flags.find('u') != std::string::npos;
    std::vector<quarrow::Subject> forms;
    if (ascii) {
        quarrow::Subject bytes;
        bytes.form = quarrow::SubjectForm::Bytes;
        bytes.unicode = unicode;
        bytes.bytes = { reinterpret_cast<std::uint8_t const*>(subject.data()), subject.size() };
        forms.push_back(bytes);
    }
    quarrow::Subject wide;
    wide.form = unicode ? quarrow::SubjectForm::Utf16 : quarrow::SubjectForm::Ucs2;
    wide.units = { units.data(), units.size() };
    forms.push_back(wide);
    quarrow::RegexProgram plain = plain_program(**program);
    SmallBudget budget(8);
    quarrow::MatchLimits limits;
    limits.interrupt = &budget;
    quarrow::MatchScratch scratch;
    for (auto const& form : forms) {
        for (std::size_t start = 0; start <= form.length(); ++start) {
            for (bool sticky : { sticky_flag, true }) {
                budget.refills = 0;
                auto fast = quarrow::match(**program, form, start, sticky, limits, scratch);
                budget.refills = 0;
                auto slow = quarrow::match(plain, form, start, sticky, limits);
                if (fast.kind != quarrow::MatchOutcome::Kind::Aborted
                    && slow.kind != quarrow::MatchOutcome::Kind::Aborted) {
                    BASE_CHECK(same_match(fast, slow));
                }
            }
        }
        // Every match in turn, by batches of three, as single searches of the plain program
        // find them one after another (an empty match moves on by one character).
        using Kind = quarrow::MatchOutcome::Kind;
        std::vector<quarrow::MatchRange> expected;
        bool complete = true;
        for (std::size_t at = 0; at <= form.length();) {
            budget.refills = 0;
            auto one = quarrow::match(plain, form, at, false, limits);
            if (one.kind != Kind::Match) {
                complete = one.kind == Kind::NoMatch;
                break;
            }
            expected.push_back({ std::uint32_t(one.start), std::uint32_t(one.end) });
            at = one.end;
            if (one.end == one.start) {
                bool pair = form.form == quarrow::SubjectForm::Utf16 && at + 1 < form.length()
                    && form.units[at] >= 0xD800 && form.units[at] <= 0xDBFF && form.units[at + 1] >= 0xDC00
                    && form.units[at + 1] <= 0xDFFF;
                at += pair ? 2 : 1;
            }
        }
        std::vector<quarrow::MatchRange> batched;
        std::size_t position = 0;
        budget.refills = 0;
        for (;;) {
            auto batch = quarrow::match_batch(**program, form, position, limits, scratch, batched, 3);
            if (batch.kind != Kind::Match) {
                complete = complete && batch.kind == Kind::NoMatch;
                break;
            }
            position = batch.next;
        }
        if (complete) {
            BASE_CHECK(batched.size() == expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                BASE_CHECK(batched[i].start == expected[i].start && batched[i].end == expected[i].end);
            }
        }
        // A literal's UTF-8 bytes found in the subject's bytes are those matches, at the unit
        // offsets of their bytes.
        auto const& literal = (*program)->wtf8_literal;
        if (complete && !literal.empty() && form.form != quarrow::SubjectForm::Bytes) {
            std::vector<quarrow::MatchRange> found(expected.size() + 1);
            std::size_t next = 0;
            std::size_t count = quarrow::find_prefix_all(
                std::span(reinterpret_cast<std::uint8_t const*>(subject.data()), subject.size()), 0, literal,
                (*program)->wtf8_probe, found.data(), found.size(), next);
            BASE_CHECK(count == expected.size());
            for (std::size_t i = 0; i < count; ++i) {
                BASE_CHECK(unit_at[found[i].start] == expected[i].start && unit_at[found[i].end] == expected[i].end);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Input in(data, size);
    if (in.next() & 1) {
        check_against_plain(in);
        return 0;
    }
    auto tree = build(in, 0);
    std::string pattern = print(*tree);
    auto program = quarrow::compile_pattern(pattern, "");
    BASE_CHECK(program.has_value());
    std::string subject;
    while (!in.done() && subject.size() < 8) {
        subject += (in.next() & 1) ? 'b' : 'a';
    }
    quarrow::Subject bytes;
    bytes.form = quarrow::SubjectForm::Bytes;
    bytes.bytes = { reinterpret_cast<std::uint8_t const*>(subject.data()), subject.size() };
    // A small budget: about a million steps, then the hook stops the match. Nested loops can
    // take exponential time on these subjects too; an aborted match has nothing to compare.
    SmallBudget budget(256);
    quarrow::MatchLimits limits;
    limits.interrupt = &budget;
    auto outcome = quarrow::match(**program, bytes, 0, false, limits);
    if (outcome.kind == quarrow::MatchOutcome::Kind::Aborted) {
        return 0;
    }
    std::optional<std::size_t> leftmost;
    for (std::size_t start = 0; start <= subject.size() && !leftmost; ++start) {
        auto found = ends(*tree, subject, start);
        if (!found.empty()) {
            leftmost = start;
            if (outcome.kind == quarrow::MatchOutcome::Kind::Match) {
                BASE_CHECK(outcome.start == start);
                BASE_CHECK(found.contains(outcome.end));
            }
        }
    }
    BASE_CHECK(leftmost.has_value() == (outcome.kind == quarrow::MatchOutcome::Kind::Match));
    std::u16string units(subject.begin(), subject.end());
    quarrow::Subject utf16;
    utf16.form = quarrow::SubjectForm::Ucs2;
    utf16.units = { units.data(), units.size() };
    budget.refills = 0;
    auto again = quarrow::match(**program, utf16, 0, false, limits);
    BASE_CHECK(again.kind == outcome.kind && again.start == outcome.start && again.end == outcome.end);
    // Longer subjects against the plain executor, from every start, sticky or not.
    quarrow::RegexProgram plain = plain_program(**program);
    while (!in.done() && subject.size() < 40) {
        subject += (in.next() & 1) ? 'b' : 'a';
    }
    bytes.bytes = { reinterpret_cast<std::uint8_t const*>(subject.data()), subject.size() };
    units.assign(subject.begin(), subject.end());
    utf16.units = { units.data(), units.size() };
    for (std::size_t start = 0; start <= subject.size(); ++start) {
        for (bool sticky : { false, true }) {
            for (auto const* form : { &bytes, &utf16 }) {
                budget.refills = 0;
                auto fast = quarrow::match(**program, *form, start, sticky, limits);
                budget.refills = 0;
                auto slow = quarrow::match(plain, *form, start, sticky, limits);
                if (fast.kind != quarrow::MatchOutcome::Kind::Aborted
                    && slow.kind != quarrow::MatchOutcome::Kind::Aborted) {
                    BASE_CHECK(same_match(fast, slow));
                }
            }
        }
    }
    return 0;
}
