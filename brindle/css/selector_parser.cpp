#include "brindle/css/selector_parser.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/check.h"
#include "base/checked_math.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"

namespace brindle::css {

namespace {

// A compound being parsed: its conditions gather on the stack until its node is cut, so
// that the node and its conditions are one record of the exact size.
struct CompoundParts {
    std::uint32_t namespace_id { no_name_id };
    std::uint32_t tag { no_name_id };
    absl::InlinedVector<SimpleSelector, 4> conditions;
};

// A node of `namespace_id`, `tag` and a copy of `conditions` (right after it), linked to
// `left` by `combinator`.
Selector* new_node(SelectorParser const& parser, std::uint32_t namespace_id, std::uint32_t tag,
    std::span<SimpleSelector const> conditions, Selector* left, Combinator combinator)
{
    static_assert(std::is_trivially_destructible_v<Selector> && std::is_trivially_copyable_v<SimpleSelector>);
    static_assert(sizeof(Selector) % alignof(SimpleSelector) == 0);
    auto* record = parser.arena->allocate_record(sizeof(Selector) + conditions.size() * sizeof(SimpleSelector));
    auto* node = new (record) Selector();
    auto* copied = reinterpret_cast<SimpleSelector*>(node + 1);
    if (!conditions.empty()) {
        std::memcpy(static_cast<void*>(copied), conditions.data(), conditions.size() * sizeof(SimpleSelector));
    }
    node->compound.conditions = ConditionList(copied, static_cast<std::uint32_t>(conditions.size()));
    node->compound.namespace_id = namespace_id;
    node->compound.tag = tag;
    node->left = left;
    node->combinator = combinator;
    return node;
}

// HTML, the attributes whose values selectors compare ASCII case-insensitively.
constexpr FirstLetterNameSet<46> case_insensitive_attributes { { "accept", "accept-charset", "align", "alink", "axis",
    "bgcolor", "charset", "checked", "clear", "codetype", "color", "compact", "declare", "defer", "dir", "direction",
    "disabled", "enctype", "face", "frame", "hreflang", "http-equiv", "lang", "language", "link", "media", "method",
    "multiple", "nohref", "noresize", "noshade", "nowrap", "readonly", "rel", "rev", "rules", "scope", "scrolling",
    "selected", "shape", "target", "text", "type", "valign", "valuetype", "vlink" } };
static_assert(case_insensitive_attributes.is_sorted());

// Pseudo-elements, whether the legacy one-colon form is accepted, and for the vendor
// ones the element compound they become (empty `element` for the others).
struct PseudoElementEntry {
    std::string_view name;
    bool legacy;
    std::string_view element;
    Combinator combinator;
};
constexpr std::array<PseudoElementEntry, 11> pseudo_elements = { {
    { "before", true, {}, Combinator::Descendant },
    { "after", true, {}, Combinator::Descendant },
    { "first-line", true, {}, Combinator::Descendant },
    { "first-letter", true, {}, Combinator::Descendant },
    { "marker", false, {}, Combinator::Descendant },
    { "backdrop", false, {}, Combinator::Descendant },
    { "selection", false, {}, Combinator::Descendant },
    { "file-selector-button", false, {}, Combinator::Descendant },
    { "placeholder", false, "bn-placeholder", Combinator::Child },
    { "-webkit-slider-runnable-track", false, "bn-range-track", Combinator::Child },
    { "-webkit-slider-thumb", false, "bn-range-thumb", Combinator::Descendant },
} };

// The longest pseudo-element name.
constexpr std::size_t longest_pseudo_element = 29;

// The longest name of `case_insensitive_attributes`.
constexpr std::size_t longest_case_insensitive_attribute = 14;

bool is_whitespace(CssToken const& token) { return token.kind == kind_whitespace; }

void skip_whitespace(std::span<CssToken const> tokens, std::size_t& i)
{
    while (i < tokens.size() && is_whitespace(tokens[i])) {
        ++i;
    }
}

// The kind of the token at `i`; past the end `kind_none`, the kind of `empty_css_token`.
std::int32_t kind_at(std::span<CssToken const> tokens, std::size_t i)
{
    return i < tokens.size() ? tokens[i].kind : kind_none;
}

std::int32_t increment(std::int32_t value)
{
    auto next = base::checked_add(value, std::int32_t(1));
    BASE_CHECK(next.has_value());
    return *next;
}

std::uint32_t intern_lower(SelectorParser const& parser, std::string_view text)
{
    // OPTIMIZATION: most names hold no capital and are interned as they stand; short
    // ones that do are lowered on the stack.
    if (!has_ascii_upper(text)) {
        return parser.intern(text);
    }
    constexpr std::size_t stack_bytes = 64;
    if (text.size() <= stack_bytes) {
        char lowered[stack_bytes];
        for (std::size_t i = 0; i < text.size(); ++i) {
            lowered[i] = ascii_lower(text[i]);
        }
        return parser.intern(std::string_view(lowered, text.size()));
    }
    return parser.intern(ascii_lowercase(text));
}

std::uint32_t intern_name(SelectorParser const& parser, std::string_view text)
{
    if (parser.quirks == DocumentMode::Quirks) {
        return intern_lower(parser, text);
    }
    return parser.intern(text);
}

bool is_case_insensitive_attribute(std::string_view name)
{
    if (name.size() > longest_case_insensitive_attribute) {
        return false;
    }
    char lowered[longest_case_insensitive_attribute];
    for (std::size_t i = 0; i < name.size(); ++i) {
        lowered[i] = ascii_lower(name[i]);
    }
    return case_insensitive_attributes.contains(std::string_view(lowered, name.size()));
}

// `parse_namespace_prefix` without a copy: the prefix text views the token's.
std::string_view read_namespace_prefix(std::span<CssToken const> tokens, std::size_t& position)
{
    auto kind = kind_at(tokens, position);
    if (kind == '|') {
        position += 1;
        return {};
    }
    if ((kind != kind_ident && kind != '*') || kind_at(tokens, position + 1) != '|') {
        return {};
    }
    auto const& first = tokens[position];
    position += 2;
    return kind == '*' ? std::string_view("*") : first.text.view();
}

// The id of a namespace prefix or type name (lowercased), `universal_id` for "*".
std::uint32_t intern_type_name(SelectorParser const& parser, std::string_view text)
{
    // OPTIMIZATION: most compounds have no prefix, and many no type; the empty text is
    // `no_name_id`.
    if (text.empty()) {
        return no_name_id;
    }
    return text == "*" ? universal_id : intern_lower(parser, text);
}

// The attribute selector of a '[' block into `out`, a default simple selector; false
// when the block holds none.
bool parse_attribute_selector_into(CssToken const& block, SelectorParser const& parser, SimpleSelector& out)
{
    std::span<CssToken const> c = block.children;
    // 1. Namespace prefix and name.
    std::size_t i = 0;
    skip_whitespace(c, i);
    auto start = i;
    auto prefix = read_namespace_prefix(c, i);
    std::string_view name;
    if (token_at(c, i).kind == kind_ident) {
        name = c[i].text.view();
        ++i;
    } else {
        i = start;
        prefix = {};
        if (token_at(c, i).kind != kind_ident) {
            return false;
        }
        name = c[i].text.view();
        ++i;
    }
    // 2. A bare name tests existence. (The prefix and name are lowercased as they are
    // interned.)
    skip_whitespace(c, i);
    out.kind = SimpleSelectorKind::Attribute;
    char flag = 0;
    std::string_view value_text;
    if (i < c.size()) {
        // 3. The operator.
        auto kind = c[i].kind;
        if (kind == '=') {
            out.op = AttributeOperator::Equals;
            ++i;
        } else if ((kind == '*' || kind == '~' || kind == '^' || kind == '|' || kind == '$')
            && token_at(c, i + 1).kind == '=') {
            switch (kind) {
            case '*':
                out.op = AttributeOperator::Contains;
                break;
            case '~':
                out.op = AttributeOperator::Includes;
                break;
            case '^':
                out.op = AttributeOperator::BeginsWith;
                break;
            case '|':
                out.op = AttributeOperator::DashMatch;
                break;
            default:
                out.op = AttributeOperator::EndsWith;
                break;
            }
            i += 2;
        } else {
            return false;
        }
        // 4. The value.
        skip_whitespace(c, i);
        auto const& value = token_at(c, i);
        if (value.kind != kind_string && value.kind != kind_ident) {
            return false;
        }
        ++i;
        // 5. The case flag.
        skip_whitespace(c, i);
        if (i < c.size() && c[i].kind == kind_ident && c[i].text.size() == 1) {
            auto lowered = ascii_lower(c[i].text[0]);
            if (lowered == 'i' || lowered == 's') {
                flag = lowered;
                ++i;
                skip_whitespace(c, i);
            }
        }
        if (i < c.size()) {
            return false;
        }
        value_text = value.text.view();
    }
    // 6. Case sensitivity.
    SimpleSelectorDetails details;
    details.value_data = parser.keep_text(value_text);
    details.value_size = static_cast<std::uint32_t>(value_text.size());
    if (flag == 'i' || (flag == 0 && is_case_insensitive_attribute(name))) {
        out.case_insensitive = 1;
        // The kept copy is the parse's own.
        auto* lowered = const_cast<char*>(details.value_data);
        for (std::size_t k = 0; k < value_text.size(); ++k) {
            lowered[k] = ascii_lower(lowered[k]);
        }
    }
    // 7. The record.
    out.name = intern_lower(parser, name);
    if (prefix == "*") {
        details.namespace_id = universal_id;
    } else {
        details.namespace_id = prefix.empty() ? no_name_id : intern_lower(parser, prefix);
    }
    if (details.namespace_id != no_name_id || details.value_size != 0) {
        out.details = parser.keep_details(details);
    }
    return true;
}

// Step 3 of the compound parser: the entry of one pseudo-element at `i`, advancing past
// it, or null.
PseudoElementEntry const* read_pseudo_element(std::span<CssToken const> tokens, std::size_t& i)
{
    if (kind_at(tokens, i) != ':') {
        return nullptr;
    }
    bool double_colon = kind_at(tokens, i + 1) == ':';
    auto name_index = i + (double_colon ? 2 : 1);
    if (kind_at(tokens, name_index) != kind_ident || tokens[name_index].text.size() > longest_pseudo_element) {
        return nullptr;
    }
    auto const& name_token = tokens[name_index];
    char lowered[longest_pseudo_element];
    auto const& text = name_token.text;
    for (std::size_t k = 0; k < text.size(); ++k) {
        lowered[k] = ascii_lower(text[k]);
    }
    std::string_view name(lowered, text.size());
    for (auto const& entry : pseudo_elements) {
        if (entry.name == name && (double_colon || entry.legacy)) {
            i += double_colon ? 3 : 2;
            return &entry;
        }
    }
    return nullptr;
}

// Whether a token of kind `kind` after a ':' may name a pseudo-class.
bool names_pseudo_class(std::int32_t kind) { return kind == kind_ident || kind == kind_function; }

// Fills `compound` (empty) with the compound at `position`, advancing past what it used;
// false when there is none. `pseudo_element` becomes the entry of the pseudo-element it
// holds, or null.
bool parse_compound_into(std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser,
    CompoundParts& compound, PseudoElementEntry const*& pseudo_element)
{
    pseudo_element = nullptr;
    compound.conditions.clear();
    auto const size = tokens.size();
    // 1. Namespace and type.
    auto remembered = position;
    auto prefix = read_namespace_prefix(tokens, position);
    std::string_view type;
    auto type_kind = kind_at(tokens, position);
    if (type_kind == '*') {
        type = "*";
        ++position;
    } else if (type_kind == kind_ident) {
        type = tokens[position].text.view();
        ++position;
    } else {
        position = remembered;
        prefix = {};
    }
    compound.namespace_id = intern_type_name(parser, prefix);
    compound.tag = intern_type_name(parser, type);
    auto& conditions = compound.conditions;
    auto add = [&]() -> SimpleSelector& { return conditions.emplace_back(); };
    auto add_named = [&](SimpleSelectorKind kind, std::uint32_t name) {
        auto& condition = add();
        condition.kind = kind;
        condition.name = name;
    };
    // 2. Simple selectors.
    while (position < size) {
        auto const& token = tokens[position];
        if (token.kind == kind_bracket_block) {
            if (!parse_attribute_selector_into(token, parser, add())) {
                conditions.pop_back();
                break;
            }
            ++position;
            continue;
        }
        if (token.kind == kind_hash) {
            if (!token.hash_is_id) {
                break;
            }
            add_named(SimpleSelectorKind::Id, intern_name(parser, token.text));
            ++position;
            continue;
        }
        if (token.kind == '.') {
            if (kind_at(tokens, position + 1) != kind_ident) {
                break;
            }
            add_named(SimpleSelectorKind::Class, intern_name(parser, tokens[position + 1].text));
            position += 2;
            continue;
        }
        // OPTIMIZATION: only a ':' followed by a name can start a pseudo-class; the compound
        // ends at anything else.
        if (token.kind != ':' || !names_pseudo_class(kind_at(tokens, position + 1))) {
            break;
        }
        if (!parse_pseudo_class_into(tokens[position + 1], parser, add())) {
            conditions.pop_back();
            break;
        }
        position += 2;
    }
    // 3. One pseudo-element, followed only by pseudo-classes.
    if (kind_at(tokens, position) == ':') {
        pseudo_element = read_pseudo_element(tokens, position);
    }
    if (pseudo_element) {
        auto& selector = add();
        selector.kind = SimpleSelectorKind::PseudoElement;
        selector.name = parser.intern(pseudo_element->name);
        while (kind_at(tokens, position) == ':' && names_pseudo_class(kind_at(tokens, position + 1))) {
            if (!parse_pseudo_class_into(tokens[position + 1], parser, add())) {
                conditions.pop_back();
                break;
            }
            position += 2;
        }
    }
    // 4. An implied universal selector, or nothing at all.
    if (compound.tag == no_name_id) {
        if (conditions.empty()) {
            return false;
        }
        compound.tag = universal_id;
    }
    return true;
}

}

SimpleSelector no_simple_selector() { return SimpleSelector(); }

SimpleSelector make_pseudo_class_selector(std::uint32_t name_id)
{
    SimpleSelector selector;
    selector.kind = SimpleSelectorKind::PseudoClass;
    selector.name = name_id;
    return selector;
}

std::string parse_namespace_prefix(std::span<CssToken const> tokens, std::size_t& position)
{
    return std::string(read_namespace_prefix(tokens, position));
}

std::uint32_t SelectorParser::intern_in_table(std::string_view name) const { return table.intern(name); }

SimpleSelectorDetails const* SelectorParser::keep_details(SimpleSelectorDetails const& details) const
{
    return new (arena->allocate_records<SimpleSelectorDetails>(1)) SimpleSelectorDetails(details);
}

char const* SelectorParser::keep_text(std::string_view text) const
{
    if (text.empty()) {
        return nullptr;
    }
    // Sizes are kept in 32 bits.
    BASE_CHECK(text.size() <= UINT32_MAX);
    auto* kept = arena->allocate_records<char>(text.size());
    std::memcpy(kept, text.data(), text.size());
    return kept;
}

Selector* const* SelectorParser::keep_list(std::span<Selector* const> list) const
{
    if (list.empty()) {
        return nullptr;
    }
    auto* kept = arena->allocate_records<Selector*>(list.size());
    std::memcpy(static_cast<void*>(kept), list.data(), list.size() * sizeof(Selector*));
    return kept;
}

namespace {

// The complex selector that starts at `i`, which it leaves where it stopped. It ends at the
// end of the tokens or, with `comma_ends`, at a top-level comma: as if the tokens ended
// there, because every rule that looks ahead stops at a comma too.
Selector* parse_complex_at(
    std::span<CssToken const> tokens, std::size_t& i, SelectorParser const& parser, bool comma_ends)
{
    auto at_end = [&] { return i >= tokens.size() || (comma_ends && tokens[i].kind == delim_comma); };
    auto& context = parser.context;
    // 1. The first compound. OPTIMIZATION: a compound is parsed on the stack and becomes its
    // node once the selector goes on past it.
    skip_whitespace(tokens, i);
    CompoundParts compound;
    PseudoElementEntry const* pseudo_element = nullptr;
    if (!parse_compound_into(tokens, i, parser, compound, pseudo_element)) {
        return nullptr;
    }
    context.compounds = increment(context.compounds);
    if (context.compounds > max_compounds) {
        return nullptr;
    }
    // The nodes made so far, and how the compound being parsed relates to the last of them.
    Selector* left = nullptr;
    Combinator relation = Combinator::Descendant;
    // 2. Combinators and further compounds.
    for (;;) {
        auto start = i;
        skip_whitespace(tokens, i);
        bool skipped_whitespace = i != start;
        Combinator combinator;
        auto kind = kind_at(tokens, i);
        if (kind == '+' || kind == '>' || kind == '~') {
            // a. An explicit combinator.
            combinator = kind == '>' ? Combinator::Child
                                     : (kind == '+' ? Combinator::NextSibling : Combinator::SubsequentSibling);
            ++i;
            skip_whitespace(tokens, i);
            // 3. A combinator with no compound after it.
            if (at_end()) {
                return nullptr;
            }
        } else {
            // b. Whitespace, or nothing; the end finishes the selector.
            if (at_end()) {
                break;
            }
            // c. A token no compound rule took.
            if (!skipped_whitespace) {
                return nullptr;
            }
            combinator = Combinator::Descendant;
        }
        // d. A pseudo-element must be in the last compound.
        if (pseudo_element) {
            return nullptr;
        }
        // f. The compound before the combinator becomes a node, the next one goes on its right.
        left = new_node(parser, compound.namespace_id, compound.tag, compound.conditions, left, relation);
        relation = combinator;
        // e. The next compound.
        if (!parse_compound_into(tokens, i, parser, compound, pseudo_element)) {
            return nullptr;
        }
        context.compounds = increment(context.compounds);
        if (context.compounds > max_compounds) {
            return nullptr;
        }
    }
    // 4. Vendor pseudo-elements become element compounds: the conditions after the
    // pseudo-element go to a node of their own on the right.
    std::span<SimpleSelector const> conditions = compound.conditions;
    if (!pseudo_element || pseudo_element->element.empty()) {
        return new_node(parser, compound.namespace_id, compound.tag, conditions, left, relation);
    }
    std::size_t k = 0;
    while (conditions[k].kind != SimpleSelectorKind::PseudoElement) {
        ++k;
    }
    auto* last = new_node(parser, compound.namespace_id, compound.tag, conditions.first(k), left, relation);
    return new_node(parser, no_name_id, parser.intern(pseudo_element->element), conditions.subspan(k + 1), last,
        pseudo_element->combinator);
}

}

SelectorList parse_selector_list(std::span<CssToken const> tokens, SelectorListMode mode, SelectorParser const& parser)
{
    SelectorList list;
    parse_selector_list_into(tokens, mode, parser, list.selectors);
    list.arena = parser.arena;
    return list;
}

void parse_selector_list_into(
    std::span<CssToken const> tokens, SelectorListMode mode, SelectorParser const& parser, SelectorNodes& nodes)
{
    bool forgiving = static_cast<std::uint8_t>(mode) & 1;
    bool refuse_pseudo_elements = mode == SelectorListMode::Not || mode == SelectorListMode::ForgivingNoPseudoElements;
    auto& context = parser.context;
    // 1. Groups at every top-level comma; empty groups count. OPTIMIZATION: each group is
    // parsed where it stands, up to its comma; only the rest of a group whose parse
    // stopped early is searched for the comma.
    std::size_t group_start = 0;
    for (bool more = true; more;) {
        // 2. The budget restarts for every top-level item.
        if (context.depth == 0) {
            context.compounds = 0;
        }
        context.depth = increment(context.depth);
        Selector* selector = nullptr;
        auto i = group_start;
        if (parser.short_paths_for_testing) {
            selector = parse_complex_at(tokens, i, parser, true);
        }
        while (i < tokens.size() && tokens[i].kind != delim_comma) {
            ++i;
        }
        if (!parser.short_paths_for_testing) {
            selector = parse_complex_selector(tokens.subspan(group_start, i - group_start), parser);
        }
        context.depth -= 1;
        more = i < tokens.size();
        group_start = i + 1;
        // 3. An invalid item.
        if (!selector) {
            if (forgiving) {
                continue;
            }
            nodes.clear();
            return;
        }
        // 4. An item with a pseudo-element.
        if (refuse_pseudo_elements) {
            bool has_pseudo_element = false;
            for (auto const* node = selector; node; node = node->left) {
                has_pseudo_element = has_pseudo_element || node->has_pseudo_element();
            }
            if (has_pseudo_element) {
                if (forgiving) {
                    continue;
                }
                nodes.clear();
                return;
            }
        }
        // 5. Kept.
        nodes.push_back(selector);
    }
}

Selector* parse_complex_selector(std::span<CssToken const> tokens, SelectorParser const& parser)
{
    std::size_t i = 0;
    return parse_complex_at(tokens, i, parser, false);
}

std::optional<CompoundSelector> parse_compound_selector(
    std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser)
{
    CompoundParts parts;
    PseudoElementEntry const* pseudo_element = nullptr;
    if (!parse_compound_into(tokens, position, parser, parts, pseudo_element)) {
        return std::nullopt;
    }
    CompoundSelector compound;
    auto* conditions = parser.arena->allocate_records<SimpleSelector>(parts.conditions.size());
    if (!parts.conditions.empty()) {
        std::memcpy(
            static_cast<void*>(conditions), parts.conditions.data(), parts.conditions.size() * sizeof(SimpleSelector));
    }
    compound.conditions = ConditionList(conditions, static_cast<std::uint32_t>(parts.conditions.size()));
    compound.namespace_id = parts.namespace_id;
    compound.tag = parts.tag;
    return compound;
}

}
