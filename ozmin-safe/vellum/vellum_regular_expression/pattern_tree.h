#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ozmin-safe/vellum/vellum_regular_expression/diagnostic.h"

// The tree of a checked regular-expression pattern. It mirrors the ECMA-262 pattern
// grammar, keeps a source span on every node and records how each character was
// written. Names are borrowed slices of the pattern text as written; the caller keeps
// that text alive as long as the tree.
namespace vellum::regular_expression {

struct Disjunction;
struct LookaroundAssertion;
struct Quantifier;
struct CharacterClass;
struct CapturingGroup;
struct IgnoreGroup;
struct ClassStringDisjunction;

enum class BoundaryAssertionKind : std::uint8_t { Start, End, WordBoundary, NonWordBoundary };
enum class LookaroundAssertionKind : std::uint8_t { Lookahead, NegativeLookahead, Lookbehind, NegativeLookbehind };
enum class CharacterClassEscapeKind : std::uint8_t { D, NegativeD, S, NegativeS, W, NegativeW };
enum class CharacterClassContentsKind : std::uint8_t { Union, Intersection, Subtraction };

// How a character was written.
enum class CharacterKind : std::uint8_t {
    ControlLetter,
    HexadecimalEscape,
    IdentityEscape,
    Null,
    Octal1,
    Octal2,
    Octal3,
    SingleEscape,
    Symbol,
    UnicodeEscape,
};

// Modifier bits of an ignore group.
inline constexpr std::uint8_t modifier_ignore_case = 1;
inline constexpr std::uint8_t modifier_multiline = 2;
inline constexpr std::uint8_t modifier_dot_all = 4;

struct BoundaryAssertion {
    Span span;
    BoundaryAssertionKind kind;
};

// A code point in unicode mode, a UTF-16 code unit otherwise.
struct Character {
    Span span;
    std::uint32_t value;
    CharacterKind kind;
};

struct Dot {
    Span span;
};

struct CharacterClassEscape {
    Span span;
    CharacterClassEscapeKind kind;
};

struct UnicodePropertyEscape {
    Span span;
    bool negative { false };
    bool strings { false }; // A property of strings.
    std::string_view name; // As written, or "General_Category" for a lone category value.
    std::optional<std::string_view> value;
};

struct IndexedReference {
    Span span;
    std::uint32_t index;
};

struct NamedReference {
    Span span;
    std::string_view name;
};

struct GroupModifiers {
    Span span;
    std::uint8_t enabling { 0 };
    std::uint8_t disabling { 0 };
};

// Term kinds, in the order of `Term`'s alternatives (the tag byte).
enum class TermKind : std::uint8_t {
    BoundaryAssertion,
    LookaroundAssertion,
    Quantifier,
    Character,
    Dot,
    CharacterClassEscape,
    UnicodePropertyEscape,
    CharacterClass,
    CapturingGroup,
    IgnoreGroup,
    IndexedReference,
    NamedReference,
};

using Term = std::variant<BoundaryAssertion, std::unique_ptr<LookaroundAssertion>, std::unique_ptr<Quantifier>,
    Character, Dot, CharacterClassEscape, UnicodePropertyEscape, std::unique_ptr<CharacterClass>,
    std::unique_ptr<CapturingGroup>, std::unique_ptr<IgnoreGroup>, IndexedReference, NamedReference>;

inline TermKind term_kind(Term const& term) { return static_cast<TermKind>(term.index()); }
Span term_span(Term const& term);

struct Alternative {
    Span span;
    std::vector<Term> terms;
};

struct Disjunction {
    Span span;
    std::vector<Alternative> alternatives; // At least one.
};

struct LookaroundAssertion {
    Span span;
    LookaroundAssertionKind kind;
    Disjunction body;
};

struct Quantifier {
    Span span; // From the quantified term's start to the end of the quantifier.
    std::uint64_t min { 0 };
    std::optional<std::uint64_t> max; // None: unbounded.
    bool greedy { true };
    Term body;
};

struct CapturingGroup {
    Span span;
    std::optional<std::string_view> name; // As written (escapes not decoded).
    Disjunction body;
};

struct IgnoreGroup {
    Span span;
    std::optional<GroupModifiers> modifiers;
    Disjunction body;
};

struct CharacterClassRange {
    Span span;
    Character min;
    Character max;
};

struct ClassString {
    Span span;
    bool strings { false }; // Its length is not 1.
    std::vector<Character> body;
};

struct ClassStringDisjunction {
    Span span;
    bool strings { false }; // Some alternative is not exactly one character.
    std::vector<ClassString> body;
};

enum class ClassElementKind : std::uint8_t {
    CharacterClassRange,
    CharacterClassEscape,
    UnicodePropertyEscape,
    Character,
    NestedCharacterClass,
    ClassStringDisjunction,
};

using ClassElement = std::variant<CharacterClassRange, CharacterClassEscape, UnicodePropertyEscape, Character,
    std::unique_ptr<CharacterClass>, std::unique_ptr<ClassStringDisjunction>>;

inline ClassElementKind class_element_kind(ClassElement const& element)
{
    return static_cast<ClassElementKind>(element.index());
}
Span class_element_span(ClassElement const& element);

struct CharacterClass {
    Span span;
    bool negative { false };
    bool strings { false }; // May contain strings.
    CharacterClassContentsKind kind { CharacterClassContentsKind::Union };
    std::vector<ClassElement> body;
};

// A checked pattern with what the pre-scan found.
struct Pattern {
    Span span;
    Disjunction body;
    std::uint32_t capturing_group_count { 0 };
    std::vector<std::string> group_names; // Decoded, in order of first appearance.
};

// A one-line text dump of the tree, for tests and tools: nested lists such as
// `(disj (alt (char 0x61 symbol) (quant 0 inf greedy dot)))`. Spans are left out.
std::string dump_pattern(Pattern const& pattern);

}
