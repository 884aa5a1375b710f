/*
 * Gives the span of a tree node held in a variant and writes a pattern as one line of text. Both
 * work through std::visit: the span functions pick an overload by whether the alternative is a
 * value or a unique_ptr, and the dumper picks a node() overload by node type. dump_pattern starts
 * at the root disjunction, and nodes with children call back into disjunction(), term() or
 * element(), so the call depth follows the nesting of the pattern. The output is appended to one
 * string, which take() moves out at the end.
 */
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_tree.h"

#include <cstdio>

namespace vellum::regular_expression {

namespace {

template<typename T> Span span_of(T const& node) { return node.span; }
// More specialised than the overload above, so it wins for the node types that the variants hold
// by pointer. Without it the first would look for a span member on the unique_ptr and not compile.
template<typename T> Span span_of(std::unique_ptr<T> const& node) { return node->span; }

char const* character_kind_name(CharacterKind kind)
{
    switch (kind) {
    case CharacterKind::ControlLetter:
        return "control";
    case CharacterKind::HexadecimalEscape:
        return "hex";
    case CharacterKind::IdentityEscape:
        return "identity";
    case CharacterKind::Null:
        return "null";
    case CharacterKind::Octal1:
        return "octal1";
    case CharacterKind::Octal2:
        return "octal2";
    case CharacterKind::Octal3:
        return "octal3";
    case CharacterKind::SingleEscape:
        return "single";
    case CharacterKind::Symbol:
        return "symbol";
    case CharacterKind::UnicodeEscape:
        return "unicode";
    }
    // Reached only when the value matches no enumerator. The switch has no default, which lets a
    // compiler warn about a new kind left out.
    return "?";
}

class Dumper {
public:
    // Leaves the dumper's string moved from, so it has to be the last call.
    std::string take() { return std::move(m_out); }

    void disjunction(Disjunction const& node)
    {
        m_out += "(disj";
        for (auto const& alternative : node.alternatives) {
            m_out += " (alt";
            for (auto const& term : alternative.terms) {
                m_out += ' ';
                // The loop variable hides the method of the same name, hence the explicit this.
                this->term(term);
            }
            m_out += ')';
        }
        m_out += ')';
    }

    void term(Term const& term)
    {
        std::visit([this](auto const& node) { this->node(node); }, term);
    }

    void element(ClassElement const& element)
    {
        std::visit([this](auto const& node) { this->node(node); }, element);
    }

private:
    void node(BoundaryAssertion const& node)
    {
        // Indexed by the enum's numeric value, so the names must stay in the order of
        // BoundaryAssertionKind. The other name tables in this class depend on their enums in the
        // same way.
        static char const* const names[] = { "start", "end", "boundary", "non-boundary" };
        m_out += "(assert ";
        m_out += names[static_cast<int>(node.kind)];
        m_out += ')';
    }
    void node(std::unique_ptr<LookaroundAssertion> const& node)
    {
        static char const* const names[] = { "lookahead", "negative-lookahead", "lookbehind", "negative-lookbehind" };
        m_out += '(';
        m_out += names[static_cast<int>(node->kind)];
        m_out += ' ';
        disjunction(node->body);
        m_out += ')';
    }
    void node(std::unique_ptr<Quantifier> const& node)
    {
        // `a+?` comes out as `(quant 1 inf lazy (char 0x61 symbol))`.
        m_out += "(quant " + std::to_string(node->min) + ' ' + (node->max ? std::to_string(*node->max) : "inf")
            + (node->greedy ? " greedy " : " lazy ");
        term(node->body);
        m_out += ')';
    }
    void node(Character const& node)
    {
        // The longest text is 8 characters of prefix, 8 hex digits, a space and the terminator, 18
        // bytes in all.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "(char 0x%X ", node.value);
        m_out += buffer;
        m_out += character_kind_name(node.kind);
        m_out += ')';
    }
    void node(Dot const&) { m_out += "dot"; }
    void node(CharacterClassEscape const& node)
    {
        static char const* const names[] = { "d", "D", "s", "S", "w", "W" };
        m_out += "(escape ";
        m_out += names[static_cast<int>(node.kind)];
        m_out += ')';
    }
    void node(UnicodePropertyEscape const& node)
    {
        m_out += "(property ";
        if (node.negative) {
            m_out += "negative ";
        }
        if (node.strings) {
            m_out += "strings ";
        }
        m_out += node.name;
        if (node.value) {
            m_out += '=';
            m_out += *node.value;
        }
        m_out += ')';
    }
    void node(std::unique_ptr<CharacterClass> const& node)
    {
        static char const* const kinds[] = { "union", "intersection", "subtraction" };
        m_out += "(class ";
        m_out += kinds[static_cast<int>(node->kind)];
        if (node->negative) {
            m_out += " negative";
        }
        if (node->strings) {
            m_out += " strings";
        }
        for (auto const& element : node->body) {
            m_out += ' ';
            this->element(element);
        }
        m_out += ')';
    }
    void node(std::unique_ptr<CapturingGroup> const& node)
    {
        m_out += "(group ";
        if (node->name) {
            m_out += '<';
            m_out += *node->name;
            m_out += "> ";
        }
        disjunction(node->body);
        m_out += ')';
    }
    void node(std::unique_ptr<IgnoreGroup> const& node)
    {
        m_out += "(ignore ";
        if (node->modifiers) {
            // The position in the array is the bit number, so the letters must match the modifier
            // constants 1, 2 and 4. `(?i-s:a)` has enabling 1 and disabling 4 and prints `(ignore
            // i-s (disj (alt (char 0x61 symbol))))`.
            static char const letters[] = { 'i', 'm', 's' };
            for (int bit = 0; bit < 3; ++bit) {
                if (node->modifiers->enabling & (1 << bit)) {
                    m_out += letters[bit];
                }
            }
            // Written even when nothing is disabled, so `(?i:a)` prints `i-`.
            m_out += '-';
            for (int bit = 0; bit < 3; ++bit) {
                if (node->modifiers->disabling & (1 << bit)) {
                    m_out += letters[bit];
                }
            }
            m_out += ' ';
        }
        disjunction(node->body);
        m_out += ')';
    }
    void node(IndexedReference const& node) { m_out += "(ref " + std::to_string(node.index) + ')'; }
    void node(NamedReference const& node)
    {
        m_out += "(ref <";
        m_out += node.name;
        m_out += ">)";
    }
    void node(CharacterClassRange const& node)
    {
        m_out += "(range ";
        this->node(node.min);
        m_out += ' ';
        this->node(node.max);
        m_out += ')';
    }
    void node(std::unique_ptr<ClassStringDisjunction> const& node)
    {
        m_out += node->strings ? "(strings-disj strings" : "(strings-disj";
        for (auto const& string : node->body) {
            m_out += " (string";
            for (auto const& character : string.body) {
                m_out += ' ';
                this->node(character);
            }
            m_out += ')';
        }
        m_out += ')';
    }

    std::string m_out;
};

}

Span term_span(Term const& term)
{
    return std::visit([](auto const& node) { return span_of(node); }, term);
}

Span class_element_span(ClassElement const& element)
{
    return std::visit([](auto const& node) { return span_of(node); }, element);
}

// Only the body is dumped; the group count and the decoded names held by Pattern do not appear.
std::string dump_pattern(Pattern const& pattern)
{
    Dumper dumper;
    dumper.disjunction(pattern.body);
    return dumper.take();
}

}
