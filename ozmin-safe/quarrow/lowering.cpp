/*
 * Turns a parsed regular expression tree into the node tree of a ParsedRegex. lower_pattern walks
 * the pattern twice: the first walk decodes group names and numbers the capturing groups, the
 * second builds nodes recursively and looks up names and reference numbers in what the first one
 * collected. Both walks count groups in source order and have to keep agreeing on it, or names
 * would land on the wrong groups. The flags in force travel down by value in a Mode, so a modifier
 * group or a lookbehind alters them for its own body alone, while the running group number is
 * shared by the whole second walk.
 */
#include "ozmin-safe/quarrow/lowering.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/check.h"
#include "base/utf8.h"
#include "ozmin-safe/quarrow/texts.h"
#include "ozmin-safe/vellum/vellum_regular_expression/unicode_property_data.h"

namespace quarrow {

namespace vr = vellum::regular_expression;

namespace {

// The largest count whose group positions still fit the 16-bit start_group and end_group of loop
// and lookaround nodes. Raising it means widening those fields and the casts that fill them.
constexpr std::uint32_t max_capture_groups = 65535;

using String = std::vector<char32_t>;

// A class-set operand of the v flag: its single code points and its strings (of any length
// other than one).
struct ClassContents {
    CodePointSet chars;
    // Being a set, it collapses strings that become equal once folded, and it gives the later sort
    // by length a fixed starting order.
    std::set<String> strings;
};

// The scoped flags of one point of the pattern (modifier groups change the first three).
struct Mode {
    bool icase;
    bool multiline;
    bool dot_all;
    bool backwards; // Inside a lookbehind body.
};

// Reads up to the given number of hex digits and leaves the position just after the last one read,
// stopping early at the end of the text. The digits are not validated, so the caller must pass
// text already known to be hex. Setting bit 0x20 lowers a letter: "4F" gives 4, then 4 * 16 + 15 =
// 79.
std::uint32_t hex_value(std::string_view text, std::size_t& at, std::size_t digits)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits && at < text.size(); ++i, ++at) {
        char c = text[at];
        value = value * 16 + std::uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

// Group names, by number, and the numbers of each name (several only for names repeated in
// different alternatives).
struct GroupNames {
    // Indexed from zero, whereas the numbers in the map below start at one: the first group of a
    // pattern is by_group[0] and has number 1. An unnamed group still takes an entry, so that
    // positions stay aligned.
    std::vector<std::optional<std::string>> by_group;
    std::map<std::string, std::vector<std::uint32_t>> numbers;
};

void collect_names(vr::Disjunction const& disjunction, GroupNames& names);

// Descends into the terms that can hold capturing groups. A new kind of term with a body needs a
// case both here and in Lowering::term, otherwise the group counts of the two walks drift apart.
void collect_term_names(vr::Term const& term, GroupNames& names)
{
    switch (vr::term_kind(term)) {
    case vr::TermKind::LookaroundAssertion:
        collect_names(std::get<std::unique_ptr<vr::LookaroundAssertion>>(term)->body, names);
        break;
    case vr::TermKind::Quantifier:
        collect_term_names(std::get<std::unique_ptr<vr::Quantifier>>(term)->body, names);
        break;
    case vr::TermKind::CapturingGroup: {
        auto const& group = *std::get<std::unique_ptr<vr::CapturingGroup>>(term);
        // Taken before the body is visited, so an outer group comes before the groups inside it:
        // in ((a)b) the outer group is 1 and the inner one 2.
        std::uint32_t number = std::uint32_t(names.by_group.size()) + 1;
        if (group.name) {
            std::string name = decode_group_name(*group.name);
            names.numbers[name].push_back(number);
            names.by_group.push_back(std::move(name));
        } else {
            names.by_group.push_back(std::nullopt);
        }
        collect_names(group.body, names);
        break;
    }
    case vr::TermKind::IgnoreGroup:
        collect_names(std::get<std::unique_ptr<vr::IgnoreGroup>>(term)->body, names);
        break;
    default:
        break;
    }
}

void collect_names(vr::Disjunction const& disjunction, GroupNames& names)
{
    for (auto const& alternative : disjunction.alternatives) {
        for (auto const& term : alternative.terms) {
            collect_term_names(term, names);
        }
    }
}

// Builds the nodes of one pattern. The group counter is never reset, so an instance serves a
// single call of disjunction on the pattern body, and group_count is meaningful after that call
// has returned.
class Lowering {
public:
    Lowering(RegexFlags flags, GroupNames names)
        : m_flags(flags)
        , m_names(std::move(names))
    {
    }

    NodePtr disjunction(vr::Disjunction const& disjunction, Mode mode)
    {
        // One alternation of every alternative, tried in source order.
        std::vector<NodePtr> alternatives;
        for (auto const& alternative : disjunction.alternatives) {
            // The loop variable hides the method of the same name, hence the explicit this.
            alternatives.push_back(this->alternative(alternative, mode));
        }
        // A lone alternative is returned as it is, without an Alternation node around it.
        if (alternatives.size() == 1) {
            return std::move(alternatives.front());
        }
        auto node = make_node(NodeKind::Alternation);
        node->children = std::move(alternatives);
        return node;
    }

    std::uint32_t group_count() const { return m_next_group; }

private:
    // Chooses which case equivalence applies. The two differ in ECMA-262: U+212A, the Kelvin sign,
    // matches k under the Unicode rules but not under the legacy ones.
    CaseMode case_mode() const { return m_flags.unicode ? CaseMode::Unicode : CaseMode::Legacy; }

    NodePtr alternative(vr::Alternative const& alternative, Mode mode)
    {
        std::vector<NodePtr> terms;
        terms.reserve(alternative.terms.size());
        for (auto const& term : alternative.terms) {
            terms.push_back(this->term(term, mode));
        }
        // A lookbehind body is matched from right to left, so (?<=ab) yields b and then a. The
        // reversal comes after the terms are lowered, because lowering hands out group numbers: in
        // (?<=(a)(b)) the group around a still gets the lower number although its node ends up
        // second.
        if (mode.backwards) {
            std::reverse(terms.begin(), terms.end());
        }
        return make_sequence(std::move(terms));
    }

    // Ignoring case, a character becomes the small set of its case variants, so the matcher can
    // compare the input without folding it. A character with no variant, such as a digit, stays a
    // plain character node.
    NodePtr character(char32_t value, Mode mode)
    {
        if (!mode.icase) {
            return make_char(value);
        }
        auto closure = case_fold_closure(value, case_mode());
        if (closure.count == 1) {
            return make_char(value);
        }
        auto node = make_node(NodeKind::CharSet);
        node->code_points.assign(closure.members.begin(), closure.members.begin() + closure.count);
        return node;
    }

    // Inversion is recorded in the flag and the set itself is left as given. Callers that have
    // already complemented their set pass false.
    NodePtr bracket(CodePointSet set, bool invert)
    {
        auto node = make_node(NodeKind::Bracket);
        node->ranges = std::move(set);
        node->flag = invert;
        return node;
    }

    CodePointSet escape_set(vr::CharacterClassEscapeKind kind, Mode mode)
    {
        // Under ECMA-262, \w gains U+017F and U+212A when case is ignored in Unicode mode, because
        // they fold to s and k. The set has to be widened before it is complemented: if U+017F
        // were left in \W, closing that set over case would bring in s and S as well.
        bool unicode_icase = mode.icase && m_flags.unicode;
        CodePointSet set;
        switch (kind) {
        case vr::CharacterClassEscapeKind::D:
        case vr::CharacterClassEscapeKind::NegativeD:
            set = class_escape_set(ClassEscapeKind::Digit, unicode_icase);
            break;
        case vr::CharacterClassEscapeKind::S:
        case vr::CharacterClassEscapeKind::NegativeS:
            set = class_escape_set(ClassEscapeKind::Space, unicode_icase);
            break;
        case vr::CharacterClassEscapeKind::W:
        case vr::CharacterClassEscapeKind::NegativeW:
            set = class_escape_set(ClassEscapeKind::Word, unicode_icase);
            break;
        }
        bool negative = kind == vr::CharacterClassEscapeKind::NegativeD
            || kind == vr::CharacterClassEscapeKind::NegativeS || kind == vr::CharacterClassEscapeKind::NegativeW;
        return negative ? set.complement() : set;
    }

    // The code points of a property escape, before negation.
    static CodePointSet property_set(vr::UnicodePropertyEscape const& property)
    {
        namespace un = vr::unicode;
        std::optional<un::SetIndex> index;
        // With a value the escape has the form name=value, and a name that is neither a spelling
        // of General_Category nor of Script is taken as Script_Extensions. Without a value the
        // name itself is looked up, first among the binary properties and then among the
        // properties of strings.
        if (property.value) {
            std::string_view name = property.name;
            if (name == "General_Category" || name == "gc") {
                if (auto const* value = un::find_general_category_value(*property.value)) {
                    index = value->set;
                }
            } else if (auto const* script = un::find_script_value(*property.value)) {
                index = (name == "Script" || name == "sc") ? script->script : script->script_extensions;
            }
        } else if (auto const* binary = un::find_binary_property(property.name)) {
            index = binary->set;
        } else if (auto const* strings = un::find_string_property(property.name)) {
            // Just the single code points of a property of strings come from here. class_element
            // collects its longer sequences separately.
            index = strings->single_code_points;
        }
        // The parser accepted the name, so one of the tables holds it.
        BASE_CHECK(index.has_value());
        std::vector<CodePointRange> ranges;
        for (auto range : un::code_point_set(*index)) {
            ranges.push_back({ range.first, range.last });
        }
        return CodePointSet(std::move(ranges));
    }

    // ECMA-262 MaybeSimpleCaseFolding: each code point replaced by its simple case folding.
    static CodePointSet simple_case_folded(CodePointSet const& set)
    {
        // Changes are gathered apart from the set being tested, so folding one code point cannot
        // affect the test of another. For {A, b} this removes A and adds a, giving {a, b}. The
        // walk covers the entries of the case index alone and relies on code points outside it
        // folding to themselves.
        CodePointSet removed;
        CodePointSet added;
        for (auto const& entry : detail::case_class_index(CaseMode::Unicode)) {
            char32_t folded = simple_case_fold(entry.code_point);
            if (folded != entry.code_point && set.contains(entry.code_point)) {
                removed.add(entry.code_point);
                added.add(folded);
            }
        }
        CodePointSet result = set.difference(removed);
        result.add_set(added);
        return result;
    }

    // Folds one code point to one code point, so the length is unchanged and a string stays on the
    // same side of the split between chars and strings. After folding, "AB" and "ab" compare equal
    // in intersections and differences.
    String folded_string(String string, Mode mode) const
    {
        if (mode.icase) {
            for (char32_t& c : string) {
                c = simple_case_fold(c);
            }
        }
        return string;
    }

    // A class operand of the v flag (ECMA-262 CompileToCharSet), folded when case-insensitive.
    ClassContents class_element(vr::ClassElement const& element, Mode mode)
    {
        ClassContents contents;
        bool fold = mode.icase;
        switch (vr::class_element_kind(element)) {
        case vr::ClassElementKind::CharacterClassRange: {
            auto const& range = std::get<vr::CharacterClassRange>(element);
            contents.chars.add_range(range.min.value, range.max.value);
            break;
        }
        case vr::ClassElementKind::CharacterClassEscape:
            contents.chars = escape_set(std::get<vr::CharacterClassEscape>(element).kind, mode);
            break;
        case vr::ClassElementKind::UnicodePropertyEscape: {
            auto const& property = std::get<vr::UnicodePropertyEscape>(element);
            contents.chars = property_set(property);
            if (property.strings) {
                if (auto const* strings = vr::unicode::find_string_property(property.name)) {
                    // The sequences go through the same folding as strings written in the pattern,
                    // so both kinds can be compared in set operations.
                    vr::unicode::for_each_sequence(*strings, [&](std::span<char32_t const> sequence) {
                        contents.strings.insert(folded_string(String(sequence.begin(), sequence.end()), mode));
                    });
                }
            }
            if (property.negative) {
                contents.chars = (fold ? simple_case_folded(contents.chars) : contents.chars).complement();
                return contents;
            }
            break;
        }
        case vr::ClassElementKind::Character:
            contents.chars.add(std::get<vr::Character>(element).value);
            break;
        case vr::ClassElementKind::NestedCharacterClass:
            return class_contents(*std::get<std::unique_ptr<vr::CharacterClass>>(element), mode);
        case vr::ClassElementKind::ClassStringDisjunction:
            for (auto const& string : std::get<std::unique_ptr<vr::ClassStringDisjunction>>(element)->body) {
                String code_points;
                for (auto const& character : string.body) {
                    code_points.push_back(character.value);
                }
                // A string of one code point is stored as a character, which lets \q{a} meet a
                // plain a in an intersection or a difference.
                if (code_points.size() == 1) {
                    contents.chars.add(code_points.front());
                } else {
                    contents.strings.insert(folded_string(std::move(code_points), mode));
                }
            }
            break;
        }
        // Operands are folded before they are combined, so set operations ignore case too. For
        // [[A-Z]--a] with case ignored, A-Z becomes a-z and subtracting a leaves b-z. Unfolded,
        // the subtraction would remove nothing, and closing over case later would let a match.
        if (fold) {
            contents.chars = simple_case_folded(contents.chars);
        }
        return contents;
    }

    // The contents of a class of the v flag, negation applied (ECMA-262 CompileToCharSet and
    // CharacterComplement).
    ClassContents class_contents(vr::CharacterClass const& cls, Mode mode)
    {
        ClassContents result;
        bool first = true;
        for (auto const& element : cls.body) {
            ClassContents operand = class_element(element, mode);
            // The first operand is added whatever the kind of class. An intersection that began
            // with the empty result would stay empty.
            if (first || cls.kind == vr::CharacterClassContentsKind::Union) {
                result.chars.add_set(operand.chars);
                result.strings.insert(operand.strings.begin(), operand.strings.end());
            } else if (cls.kind == vr::CharacterClassContentsKind::Intersection) {
                // Characters and strings are intersected separately. For [\q{a|bc}&&[a-z]] the
                // first operand holds the character a and the string bc, the second just
                // characters, so a remains and bc is dropped.
                result.chars = result.chars.intersection(operand.chars);
                std::set<String> kept;
                for (auto const& string : result.strings) {
                    if (operand.strings.contains(string)) {
                        kept.insert(string);
                    }
                }
                result.strings = std::move(kept);
            } else {
                result.chars = result.chars.difference(operand.chars);
                for (auto const& string : operand.strings) {
                    result.strings.erase(string);
                }
            }
            first = false;
        }
        if (cls.negative) {
            // The parser refuses a negated class that may hold strings.
            result.chars = result.chars.complement();
            result.strings.clear();
        }
        return result;
    }

    // Lowers a class that may match strings. For [\q{abc|d|}] the result tries the string abc,
    // then a bracket holding d, then the empty match. A class without strings comes out as a plain
    // bracket.
    NodePtr unicode_sets_class(vr::CharacterClass const& cls, Mode mode)
    {
        ClassContents contents = class_contents(cls, mode);
        // The class holds folded code points at this point, so their case variants are added back
        // for comparison with unfolded input. This has to follow the set operations, which work on
        // the folded forms.
        if (mode.icase) {
            contents.chars.close_over_case(CaseMode::Unicode);
        }
        // Longer strings first (ECMA-262 CompileAtom for a class of strings), then the single
        // code points, then the empty string.
        std::vector<String> strings;
        bool has_empty = false;
        for (auto const& string : contents.strings) {
            if (string.empty()) {
                has_empty = true;
            } else {
                strings.push_back(string);
            }
        }
        // Alternatives are tried in order, so a string placed after its own prefix would be
        // reached only by backtracking. Strings of equal length keep the order of the set.
        std::stable_sort(
            strings.begin(), strings.end(), [](String const& a, String const& b) { return a.size() > b.size(); });
        NodePtr chars = bracket(std::move(contents.chars), false);
        if (strings.empty() && !has_empty) {
            return chars;
        }
        NodePtr tail = has_empty ? make_alternation(std::move(chars), make_node(NodeKind::Empty)) : std::move(chars);
        if (strings.empty()) {
            return tail;
        }
        auto string_set = make_node(NodeKind::StringSet);
        string_set->strings = std::move(strings);
        // When this is set, the strings are already stored in folded form.
        string_set->flag = mode.icase;
        return make_alternation(std::move(string_set), std::move(tail));
    }

    NodePtr character_class(vr::CharacterClass const& cls, Mode mode)
    {
        if (m_flags.unicode_sets) {
            return unicode_sets_class(cls, mode);
        }
        CodePointSet set;
        for (auto const& element : cls.body) {
            switch (vr::class_element_kind(element)) {
            case vr::ClassElementKind::CharacterClassRange: {
                auto const& range = std::get<vr::CharacterClassRange>(element);
                set.add_range(range.min.value, range.max.value);
                break;
            }
            case vr::ClassElementKind::CharacterClassEscape:
                set.add_set(escape_set(std::get<vr::CharacterClassEscape>(element).kind, mode));
                break;
            case vr::ClassElementKind::UnicodePropertyEscape: {
                auto const& property = std::get<vr::UnicodePropertyEscape>(element);
                CodePointSet members = property_set(property);
                // The complement of a negated property is taken before the closure over case
                // below: \P{Lu} contains a, so with case ignored the closure adds A and the class
                // matches both.
                set.add_set(property.negative ? members.complement() : members);
                break;
            }
            case vr::ClassElementKind::Character:
                set.add(std::get<vr::Character>(element).value);
                break;
            case vr::ClassElementKind::NestedCharacterClass:
            case vr::ClassElementKind::ClassStringDisjunction:
                // Only the v flag's grammar makes these.
                BASE_UNREACHABLE();
            }
        }
        if (mode.icase) {
            set.close_over_case(case_mode());
        }
        // The closure works on the members as written and negation is left to the flag. For [^a]
        // with case ignored the set is {a, A} and the bracket refuses both. Complementing first
        // would keep A in the set, and the closure would then bring a back.
        return bracket(std::move(set), cls.negative);
    }

    NodePtr group_body(vr::Disjunction const& body, Mode mode) { return disjunction(body, mode); }

    // Lowers one term, dispatching on its kind. Flags that a modifier group can change are read
    // from mode and not from m_flags, which keeps the pattern-wide values.
    NodePtr term(vr::Term const& term, Mode mode)
    {
        switch (vr::term_kind(term)) {
        case vr::TermKind::BoundaryAssertion: {
            auto kind = std::get<vr::BoundaryAssertion>(term).kind;
            if (kind == vr::BoundaryAssertionKind::Start || kind == vr::BoundaryAssertionKind::End) {
                auto node = make_node(NodeKind::Anchor);
                node->flag = kind == vr::BoundaryAssertionKind::End;
                node->second_flag = mode.multiline;
                return node;
            }
            auto node = make_node(NodeKind::WordBoundary);
            node->flag = kind == vr::BoundaryAssertionKind::NonWordBoundary;
            // The same condition as in escape_set, so that \b and \w agree on what a word
            // character is.
            node->second_flag = mode.icase && m_flags.unicode;
            return node;
        }
        case vr::TermKind::LookaroundAssertion: {
            auto const& assertion = *std::get<std::unique_ptr<vr::LookaroundAssertion>>(term);
            auto node = make_node(NodeKind::Lookaround);
            node->flag = assertion.kind == vr::LookaroundAssertionKind::NegativeLookahead
                || assertion.kind == vr::LookaroundAssertionKind::NegativeLookbehind;
            node->second_flag = assertion.kind == vr::LookaroundAssertionKind::Lookbehind
                || assertion.kind == vr::LookaroundAssertionKind::NegativeLookbehind;
            node->start_group = std::uint16_t(m_next_group);
            Mode inner = mode;
            // The direction is replaced, not combined with the outer one: a lookahead nested in a
            // lookbehind reads forwards again.
            inner.backwards = node->second_flag;
            node->children.push_back(group_body(assertion.body, inner));
            node->end_group = std::uint16_t(m_next_group);
            return node;
        }
        case vr::TermKind::Quantifier: {
            auto const& quantifier = *std::get<std::unique_ptr<vr::Quantifier>>(term);
            auto node = make_node(NodeKind::Loop);
            node->quantifier.min = quantifier.min;
            node->quantifier.max = quantifier.max.value_or(unbounded);
            node->quantifier.greedy = quantifier.greedy;
            // The counter before and after the body brackets the groups inside the loop, as a
            // half-open range counted from zero. In (a)(?:(b)|(c))* the loop gets 1 to 3, which
            // covers the groups of b and c. ECMA-262 clears such captures at the start of each
            // iteration. An equal start and end means that the body has no groups.
            node->start_group = std::uint16_t(m_next_group);
            node->children.push_back(this->term(quantifier.body, mode));
            node->end_group = std::uint16_t(m_next_group);
            return node;
        }
        case vr::TermKind::Character:
            return character(std::get<vr::Character>(term).value, mode);
        case vr::TermKind::Dot:
            return make_node(mode.dot_all ? NodeKind::MatchAny : NodeKind::MatchAnyExceptLineTerminator);
        case vr::TermKind::CharacterClassEscape: {
            CodePointSet set = escape_set(std::get<vr::CharacterClassEscape>(term).kind, mode);
            if (mode.icase) {
                set.close_over_case(case_mode());
            }
            return bracket(std::move(set), false);
        }
        case vr::TermKind::UnicodePropertyEscape: {
            auto const& property = std::get<vr::UnicodePropertyEscape>(term);
            if (property.strings) {
                // A property of strings outside a class behaves as the class holding it.
                vr::CharacterClass cls;
                cls.body.emplace_back(property);
                return unicode_sets_class(cls, mode);
            }
            CodePointSet set = property_set(property);
            if (property.negative) {
                set = (mode.icase && m_flags.unicode_sets ? simple_case_folded(set) : set).complement();
            }
            if (mode.icase) {
                // Property escapes exist only in the Unicode modes of the syntax, so the Unicode
                // closure is used without consulting case_mode.
                set.close_over_case(CaseMode::Unicode);
            }
            return bracket(std::move(set), false);
        }
        case vr::TermKind::CharacterClass:
            return character_class(*std::get<std::unique_ptr<vr::CharacterClass>>(term), mode);
        case vr::TermKind::CapturingGroup: {
            auto const& group = *std::get<std::unique_ptr<vr::CapturingGroup>>(term);
            auto node = make_node(NodeKind::CaptureGroup);
            // Numbered from zero, and the counter moves on before the body is lowered, so that
            // nested groups get higher numbers. This is the order in which collect_term_names
            // filled by_group, which makes the same index valid for the name.
            node->value = m_next_group;
            if (m_next_group < m_names.by_group.size()) {
                node->name = m_names.by_group[m_next_group];
            }
            ++m_next_group;
            if (m_next_group > max_capture_groups) {
                m_over_limit = true;
            }
            node->children.push_back(group_body(group.body, mode));
            return node;
        }
        case vr::TermKind::IgnoreGroup: {
            auto const& group = *std::get<std::unique_ptr<vr::IgnoreGroup>>(term);
            // Changes go into a copy, so terms after the group keep the outer flags. In
            // (?i-s:a.)b, the a ignores case and the dot stops at line terminators, while b is
            // lowered with the flags that held before the group.
            Mode inner = mode;
            if (group.modifiers) {
                auto apply = [&](std::uint8_t bits, bool value) {
                    if (bits & vr::modifier_ignore_case) {
                        inner.icase = value;
                    }
                    if (bits & vr::modifier_multiline) {
                        inner.multiline = value;
                    }
                    if (bits & vr::modifier_dot_all) {
                        inner.dot_all = value;
                    }
                };
                apply(group.modifiers->enabling, true);
                apply(group.modifiers->disabling, false);
            }
            return group_body(group.body, inner);
        }
        case vr::TermKind::IndexedReference: {
            auto node = make_node(NodeKind::BackRef);
            node->value = std::get<vr::IndexedReference>(term).index;
            node->flag = mode.icase;
            return node;
        }
        case vr::TermKind::NamedReference: {
            // Decoded in the same way as the names of the groups, so a reference written with
            // escapes still finds a group whose name is written literally.
            std::string name = decode_group_name(std::get<vr::NamedReference>(term).name);
            auto found = m_names.numbers.find(name);
            // The parser refuses a reference to a name no group has.
            BASE_CHECK(found != m_names.numbers.end());
            // At most one group of a repeated name takes part in a match, and a reference to a
            // group that did not matches the empty string, so a sequence of the references
            // matches what the participating one captured.
            std::vector<NodePtr> references;
            for (std::uint32_t number : found->second) {
                auto node = make_node(NodeKind::BackRef);
                // Counted from one, unlike the value of a CaptureGroup node: for (?<n>a)\k<n> the
                // group node has value 0 and this reference has value 1.
                node->value = number;
                node->flag = mode.icase;
                references.push_back(std::move(node));
            }
            return make_sequence(std::move(references));
        }
        }
        BASE_UNREACHABLE();
    }

public:
    bool over_limit() const { return m_over_limit; }

private:
    RegexFlags m_flags;
    GroupNames m_names;
    // Both the zero-based number of the next group and the count of groups met so far.
    std::uint32_t m_next_group { 0 };
    bool m_over_limit { false };
};

}

std::string decode_group_name(std::string_view written)
{
    std::string out;
    std::size_t at = 0;
    // A high surrogate waiting for its low half (0: none).
    std::uint32_t pending_high = 0;
    auto flush = [&] {
        if (pending_high != 0) {
            base::append_utf8(out, pending_high);
            pending_high = 0;
        }
    };
    auto put = [&](std::uint32_t unit) {
        if (pending_high != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
            base::append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
            pending_high = 0;
            return;
        }
        // A high half that was not followed by its low half is written out first, which keeps the
        // output in source order.
        flush();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pending_high = unit;
            return;
        }
        base::append_utf8(out, unit);
    };
    while (at < written.size()) {
        if (written[at] == '\\' && at + 1 < written.size() && written[at + 1] == 'u') {
            at += 2;
            if (at < written.size() && written[at] == '{') {
                ++at;
                std::uint32_t value = 0;
                while (at < written.size() && written[at] != '}') {
                    // Reading one digit at a time lets the closing brace end the loop, whatever
                    // the number of digits.
                    value = value * 16 + hex_value(written, at, 1);
                }
                ++at;
                put(value);
            } else {
                put(hex_value(written, at, 4));
            }
            continue;
        }
        flush();
        out += written[at];
        ++at;
    }
    // The name may end while a high half is still waiting.
    flush();
    return out;
}

// Entry point: returns the lowered pattern, or the limit message when there are too many capturing
// groups.
base::Result<ParsedRegex, std::string> lower_pattern(vr::Pattern const& pattern, RegexFlags flags)
{
    GroupNames names;
    // Names are collected for the whole pattern beforehand because a reference may precede its
    // group, as in \k<n>(?<n>a), and a repeated name needs the numbers of all its groups.
    collect_names(pattern.body, names);
    // Checked before any node is built, since lowering narrows group positions to 16 bits.
    if (names.by_group.size() > max_capture_groups) {
        return std::string(texts::capture_group_limit);
    }
    Lowering lowering(flags, std::move(names));
    Mode mode { flags.icase, flags.multiline, flags.dot_all, false };
    std::vector<NodePtr> root;
    root.push_back(lowering.disjunction(pattern.body, mode));
    // Goal closes the root sequence, so it is reached once the whole pattern has matched.
    root.push_back(make_node(NodeKind::Goal));
    if (lowering.over_limit()) {
        return std::string(texts::capture_group_limit);
    }
    ParsedRegex parsed;
    parsed.root = make_sequence(std::move(root));
    parsed.flags = flags;
    // Counts the capturing groups alone; the match as a whole is not included.
    parsed.group_count = lowering.group_count();
    return parsed;
}

}
