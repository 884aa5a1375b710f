#include "brindle/css/selector_parser.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/check.h"
#include "base/checked_math.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"

namespace brindle::css {

namespace {

// A selector node, in the current parse's arena when there is one (the node keeps it
// alive).
std::shared_ptr<Selector> new_selector(SelectorParser const& parser)
{
    return std::allocate_shared<Selector>(parser.allocator);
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
    out.arguments = empty_selector_list();
    char flag = 0;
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
        out.value = value.text.view();
    }
    // 6. Case sensitivity.
    if (flag == 'i' || (flag == 0 && is_case_insensitive_attribute(name))) {
        out.case_insensitive = 1;
        for (auto& byte : out.value) {
            byte = ascii_lower(byte);
        }
    }
    // 7. The record.
    out.name = intern_lower(parser, name);
    if (prefix == "*") {
        out.namespace_id = universal_id;
    } else {
        out.namespace_id = prefix.empty() ? no_name_id : intern_lower(parser, prefix);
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
    CompoundSelector& compound, PseudoElementEntry const*& pseudo_element)
{
    pseudo_element = nullptr;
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
    // Room for one condition at first when the tokens after the first show no second one
    // (".name", "#id", ":name" alone: the most common compound), else for two; then twice
    // as many. A kept selector holds little room it does not use, and no list is copied to
    // give room back. Every condition is built in place.
    auto add = [&]() -> SimpleSelector& {
        if (conditions.capacity() == 0) {
            conditions = SimpleSelectorList(parser.allocator);
            auto first = kind_at(tokens, position);
            auto next = kind_at(tokens, position + (first == '.' || first == ':' ? 2 : 1));
            bool more = next == '.' || next == ':' || next == kind_hash || next == kind_bracket_block;
            conditions.reserve(more ? 2 : 1);
        }
        return conditions.emplace_back();
    };
    auto add_named = [&](SimpleSelectorKind kind, std::uint32_t name) {
        auto& condition = add();
        condition.kind = kind;
        condition.name = name;
        condition.arguments = empty_selector_list();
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
        selector.arguments = empty_selector_list();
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

// Step 4 of the complex parser: vendor pseudo-elements become element compounds.
// `pseudo_element` is the entry of the pseudo-element in the last node, if any.
std::shared_ptr<Selector> rewrite_vendor_pseudo_element(
    std::shared_ptr<Selector> last, PseudoElementEntry const* pseudo_element, SelectorParser const& parser)
{
    if (!pseudo_element || pseudo_element->element.empty()) {
        return last;
    }
    auto& conditions = last->compound.conditions;
    std::size_t k = 0;
    while (conditions[k].kind != SimpleSelectorKind::PseudoElement) {
        ++k;
    }
    auto node = new_selector(parser);
    node->compound.tag = parser.intern(pseudo_element->element);
    node->compound.namespace_id = no_name_id;
    for (std::size_t j = k + 1; j < conditions.size(); ++j) {
        node->compound.conditions.push_back(std::move(conditions[j]));
    }
    conditions.resize(k);
    node->combinator = pseudo_element->combinator;
    node->left = std::move(last);
    return node;
}

}

SimpleSelector no_simple_selector()
{
    SimpleSelector selector;
    selector.arguments = empty_selector_list();
    return selector;
}

SimpleSelector make_pseudo_class_selector(std::uint32_t name_id)
{
    SimpleSelector selector;
    selector.kind = SimpleSelectorKind::PseudoClass;
    selector.name = name_id;
    selector.arguments = empty_selector_list();
    return selector;
}

std::string parse_namespace_prefix(std::span<CssToken const> tokens, std::size_t& position)
{
    return std::string(read_namespace_prefix(tokens, position));
}

std::uint32_t SelectorParser::intern_in_table(std::string_view name) const { return table.intern(name); }

namespace {

// The complex selector that starts at `i`, which it leaves where it stopped. It ends at the
// end of the tokens or, with `comma_ends`, at a top-level comma: as if the tokens ended
// there, because every rule that looks ahead stops at a comma too.
std::shared_ptr<Selector> parse_complex_at(
    std::span<CssToken const> tokens, std::size_t& i, SelectorParser const& parser, bool comma_ends)
{
    auto at_end = [&] { return i >= tokens.size() || (comma_ends && tokens[i].kind == delim_comma); };
    auto& context = parser.context;
    // 1. The first compound. OPTIMIZATION: compounds are parsed straight into their nodes.
    skip_whitespace(tokens, i);
    auto current = new_selector(parser);
    PseudoElementEntry const* pseudo_element = nullptr;
    if (!parse_compound_into(tokens, i, parser, current->compound, pseudo_element)) {
        return nullptr;
    }
    context.compounds = increment(context.compounds);
    if (context.compounds > max_compounds) {
        return nullptr;
    }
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
        // e. The next compound.
        auto node = new_selector(parser);
        if (!parse_compound_into(tokens, i, parser, node->compound, pseudo_element)) {
            return nullptr;
        }
        context.compounds = increment(context.compounds);
        if (context.compounds > max_compounds) {
            return nullptr;
        }
        // f. A new node on the right.
        node->combinator = combinator;
        node->left = std::move(current);
        current = std::move(node);
    }
    // 4. Vendor pseudo-elements.
    return rewrite_vendor_pseudo_element(std::move(current), pseudo_element, parser);
}

}

SelectorList parse_selector_list(std::span<CssToken const> tokens, SelectorListMode mode, SelectorParser const& parser)
{
    bool forgiving = static_cast<std::uint8_t>(mode) & 1;
    bool refuse_pseudo_elements = mode == SelectorListMode::Not || mode == SelectorListMode::ForgivingNoPseudoElements;
    SelectorList list { decltype(SelectorList::selectors)(parser.allocator) };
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
        std::shared_ptr<Selector> selector;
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
            return {};
        }
        // 4. An item with a pseudo-element.
        if (refuse_pseudo_elements) {
            bool has_pseudo_element = false;
            for (auto const* node = selector.get(); node; node = node->left.get()) {
                has_pseudo_element = has_pseudo_element || node->has_pseudo_element();
            }
            if (has_pseudo_element) {
                if (forgiving) {
                    continue;
                }
                return {};
            }
        }
        // 5. Kept.
        list.selectors.push_back(std::move(selector));
    }
    return list;
}

std::shared_ptr<Selector> parse_complex_selector(std::span<CssToken const> tokens, SelectorParser const& parser)
{
    std::size_t i = 0;
    return parse_complex_at(tokens, i, parser, false);
}

std::optional<CompoundSelector> parse_compound_selector(
    std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser)
{
    CompoundSelector compound;
    PseudoElementEntry const* pseudo_element = nullptr;
    if (!parse_compound_into(tokens, position, parser, compound, pseudo_element)) {
        return std::nullopt;
    }
    return compound;
}

}
