#include "brindle/css/selector_parser.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/check.h"
#include "base/checked_math.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::css {

namespace {

// A selector node, in the current parse's arena when there is one (the node keeps it
// alive).
std::shared_ptr<Selector> new_selector() { return std::allocate_shared<Selector>(TokenAllocator<Selector>::current()); }

// HTML, the attributes whose values selectors compare ASCII case-insensitively.
constexpr std::array<std::string_view, 46> case_insensitive_attributes = { "accept", "accept-charset", "align", "alink",
    "axis", "bgcolor", "charset", "checked", "clear", "codetype", "color", "compact", "declare", "defer", "dir",
    "direction", "disabled", "enctype", "face", "frame", "hreflang", "http-equiv", "lang", "language", "link", "media",
    "method", "multiple", "nohref", "noresize", "noshade", "nowrap", "readonly", "rel", "rev", "rules", "scope",
    "scrolling", "selected", "shape", "target", "text", "type", "valign", "valuetype", "vlink" };

// Pseudo-elements, and whether the legacy one-colon form is accepted.
struct PseudoElementEntry {
    std::string_view name;
    bool legacy;
};
constexpr std::array<PseudoElementEntry, 11> pseudo_elements = { {
    { "before", true },
    { "after", true },
    { "first-line", true },
    { "first-letter", true },
    { "marker", false },
    { "backdrop", false },
    { "selection", false },
    { "file-selector-button", false },
    { "placeholder", false },
    { "-webkit-slider-runnable-track", false },
    { "-webkit-slider-thumb", false },
} };

// Vendor pseudo-elements that become element compounds.
struct Rewrite {
    std::string_view pseudo_element;
    std::string_view element;
    Combinator combinator;
};
constexpr std::array<Rewrite, 3> rewrites = { {
    { "-webkit-slider-runnable-track", "bn-range-track", Combinator::Child },
    { "-webkit-slider-thumb", "bn-range-thumb", Combinator::Descendant },
    { "placeholder", "bn-placeholder", Combinator::Child },
} };

bool is_whitespace(CssToken const& token) { return token.kind == kind_whitespace; }

void skip_whitespace(std::span<CssToken const> tokens, std::size_t& i)
{
    while (i < tokens.size() && is_whitespace(tokens[i])) {
        ++i;
    }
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

bool is_case_insensitive_attribute(std::string_view lowered)
{
    for (auto name : case_insensitive_attributes) {
        if (name == lowered) {
            return true;
        }
    }
    return false;
}

// The attribute selector of a '[' block, or nothing.
std::optional<SimpleSelector> parse_attribute_selector(CssToken const& block, SelectorParser const& parser)
{
    std::span<CssToken const> c = block.children;
    // 1. Namespace prefix and name.
    std::size_t i = 0;
    skip_whitespace(c, i);
    auto start = i;
    auto prefix = parse_namespace_prefix(c, i);
    std::string name;
    if (token_at(c, i).kind == kind_ident) {
        name = c[i].text;
        ++i;
    } else {
        i = start;
        prefix.clear();
        if (token_at(c, i).kind != kind_ident) {
            return std::nullopt;
        }
        name = c[i].text;
        ++i;
    }
    // 2. Lowercase; a bare name tests existence.
    prefix = ascii_lowercase(prefix);
    name = ascii_lowercase(name);
    skip_whitespace(c, i);
    SimpleSelector selector;
    selector.kind = SimpleSelectorKind::Attribute;
    selector.arguments = empty_selector_list();
    std::string flag;
    if (i < c.size()) {
        // 3. The operator.
        auto kind = c[i].kind;
        if (kind == '=') {
            selector.op = AttributeOperator::Equals;
            ++i;
        } else if ((kind == '*' || kind == '~' || kind == '^' || kind == '|' || kind == '$')
            && token_at(c, i + 1).kind == '=') {
            switch (kind) {
            case '*':
                selector.op = AttributeOperator::Contains;
                break;
            case '~':
                selector.op = AttributeOperator::Includes;
                break;
            case '^':
                selector.op = AttributeOperator::BeginsWith;
                break;
            case '|':
                selector.op = AttributeOperator::DashMatch;
                break;
            default:
                selector.op = AttributeOperator::EndsWith;
                break;
            }
            i += 2;
        } else {
            return std::nullopt;
        }
        // 4. The value.
        skip_whitespace(c, i);
        auto const& value = token_at(c, i);
        if (value.kind != kind_string && value.kind != kind_ident) {
            return std::nullopt;
        }
        selector.value = value.text;
        ++i;
        // 5. The case flag.
        skip_whitespace(c, i);
        if (i < c.size() && c[i].kind == kind_ident) {
            auto lowered = ascii_lowercase(c[i].text);
            if (lowered == "i" || lowered == "s") {
                flag = lowered;
                ++i;
                skip_whitespace(c, i);
            }
        }
        if (i < c.size()) {
            return std::nullopt;
        }
    }
    // 6. Case sensitivity.
    if (flag == "i") {
        selector.case_insensitive = 1;
    } else if (flag.empty() && is_case_insensitive_attribute(name)) {
        selector.case_insensitive = 1;
    }
    if (selector.case_insensitive) {
        selector.value = ascii_lowercase(selector.value);
    }
    // 7. The record.
    selector.name = parser.intern(name);
    if (prefix == "*") {
        selector.namespace_id = universal_id;
    } else {
        selector.namespace_id = prefix.empty() ? no_name_id : parser.intern(prefix);
    }
    return selector;
}

// Step 3 of the compound parser: one pseudo-element at `i`, or nothing.
std::optional<SimpleSelector> parse_pseudo_element(
    std::span<CssToken const> tokens, std::size_t& i, SelectorParser const& parser)
{
    if (token_at(tokens, i).kind != ':') {
        return std::nullopt;
    }
    bool double_colon = token_at(tokens, i + 1).kind == ':';
    auto const& name_token = token_at(tokens, i + (double_colon ? 2 : 1));
    if (name_token.kind != kind_ident) {
        return std::nullopt;
    }
    auto lowered = ascii_lowercase(name_token.text);
    for (auto const& entry : pseudo_elements) {
        if (entry.name == lowered && (double_colon || entry.legacy)) {
            SimpleSelector selector;
            selector.kind = SimpleSelectorKind::PseudoElement;
            selector.name = parser.intern(lowered);
            selector.arguments = empty_selector_list();
            i += double_colon ? 3 : 2;
            return selector;
        }
    }
    return std::nullopt;
}

// Step 4 of the complex parser: vendor pseudo-elements become element compounds.
std::shared_ptr<Selector> rewrite_vendor_pseudo_element(std::shared_ptr<Selector> last, SelectorParser const& parser)
{
    auto& conditions = last->compound.conditions;
    for (std::size_t k = 0; k < conditions.size(); ++k) {
        if (conditions[k].kind != SimpleSelectorKind::PseudoElement) {
            continue;
        }
        auto name = ascii_lowercase(*parser.table.name_of(conditions[k].name));
        for (auto const& rewrite : rewrites) {
            if (rewrite.pseudo_element != name) {
                continue;
            }
            auto node = new_selector();
            node->compound.tag = parser.intern(rewrite.element);
            node->compound.namespace_id = no_name_id;
            for (std::size_t j = k + 1; j < conditions.size(); ++j) {
                node->compound.conditions.push_back(std::move(conditions[j]));
            }
            conditions.resize(k);
            node->combinator = rewrite.combinator;
            node->left = std::move(last);
            return node;
        }
        return last;
    }
    return last;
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
    auto const& first = token_at(tokens, position);
    bool bar_next = token_at(tokens, position + 1).kind == '|';
    if (first.kind == kind_ident && bar_next) {
        position += 2;
        return first.text.str();
    }
    if (first.kind == '*' && bar_next) {
        position += 2;
        return "*";
    }
    if (first.kind == '|') {
        position += 1;
        return {};
    }
    return {};
}

std::uint32_t SelectorParser::intern_in_table(std::string_view name) const { return table.intern(name); }

SelectorList parse_selector_list(std::span<CssToken const> tokens, SelectorListMode mode, SelectorParser const& parser)
{
    bool forgiving = static_cast<std::uint8_t>(mode) & 1;
    bool refuse_pseudo_elements = mode == SelectorListMode::Not || mode == SelectorListMode::ForgivingNoPseudoElements;
    SelectorList list { decltype(SelectorList::selectors)(TokenAllocator<std::shared_ptr<Selector>>::current()) };
    auto& context = parser.context;
    // 1. Groups at every top-level comma; empty groups count.
    std::size_t group_start = 0;
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        if (i < tokens.size() && tokens[i].kind != delim_comma) {
            continue;
        }
        auto group = tokens.subspan(group_start, i - group_start);
        group_start = i + 1;
        // 2. The budget restarts for every top-level item.
        if (context.depth == 0) {
            context.compounds = 0;
        }
        context.depth = increment(context.depth);
        auto selector = parse_complex_selector(group, parser);
        context.depth -= 1;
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
    auto& context = parser.context;
    // 1. The first compound.
    std::size_t i = 0;
    skip_whitespace(tokens, i);
    auto compound = parse_compound_selector(tokens, i, parser);
    if (!compound) {
        return nullptr;
    }
    context.compounds = increment(context.compounds);
    if (context.compounds > max_compounds) {
        return nullptr;
    }
    auto current = new_selector();
    current->compound = std::move(*compound);
    // 2. Combinators and further compounds.
    for (;;) {
        auto start = i;
        skip_whitespace(tokens, i);
        bool skipped_whitespace = i != start;
        std::optional<Combinator> combinator;
        auto kind = token_at(tokens, i).kind;
        if (kind == '+' || kind == '>' || kind == '~') {
            // a. An explicit combinator.
            combinator = kind == '>' ? Combinator::Child
                                     : (kind == '+' ? Combinator::NextSibling : Combinator::SubsequentSibling);
            ++i;
            skip_whitespace(tokens, i);
            // 3. A combinator with no compound after it.
            if (i >= tokens.size()) {
                return nullptr;
            }
        } else {
            // b. Whitespace, or nothing; the end finishes the selector.
            if (i >= tokens.size()) {
                break;
            }
            // c. A token no compound rule took.
            if (!skipped_whitespace) {
                return nullptr;
            }
            combinator = Combinator::Descendant;
        }
        // d. A pseudo-element must be in the last compound.
        if (current->has_pseudo_element()) {
            return nullptr;
        }
        // e. The next compound.
        auto next = parse_compound_selector(tokens, i, parser);
        if (!next) {
            return nullptr;
        }
        context.compounds = increment(context.compounds);
        if (context.compounds > max_compounds) {
            return nullptr;
        }
        // f. A new node on the right.
        auto node = new_selector();
        node->compound = std::move(*next);
        node->combinator = *combinator;
        node->left = std::move(current);
        current = std::move(node);
    }
    // 4. Vendor pseudo-elements.
    return rewrite_vendor_pseudo_element(std::move(current), parser);
}

std::optional<CompoundSelector> parse_compound_selector(
    std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser)
{
    CompoundSelector compound;
    // 1. Namespace and type.
    auto remembered = position;
    auto prefix = parse_namespace_prefix(tokens, position);
    std::string_view type;
    auto const& type_token = token_at(tokens, position);
    if (type_token.kind == '*') {
        type = "*";
        ++position;
    } else if (type_token.kind == kind_ident) {
        type = type_token.text.view();
        ++position;
    } else {
        position = remembered;
        prefix.clear();
    }
    compound.namespace_id = prefix == "*" ? universal_id : intern_lower(parser, prefix);
    compound.tag = type == "*" ? universal_id : intern_lower(parser, type);
    // OPTIMIZATION: room for a few conditions at the first, so that the common compounds
    // never move theirs while they grow.
    auto make_room = [&] {
        if (compound.conditions.capacity() == 0) {
            compound.conditions = SimpleSelectorList(TokenAllocator<SimpleSelector>::current());
            compound.conditions.reserve(4);
        }
    };
    auto add_condition = [&](SimpleSelector&& condition) {
        make_room();
        compound.conditions.push_back(std::move(condition));
    };
    // OPTIMIZATION: classes and IDs, the commonest conditions, are built in place.
    auto add_named = [&](SimpleSelectorKind kind, std::uint32_t name) {
        make_room();
        auto& condition = compound.conditions.emplace_back();
        condition.kind = kind;
        condition.name = name;
        condition.arguments = empty_selector_list();
    };
    // 2. Simple selectors.
    for (;;) {
        auto const& token = token_at(tokens, position);
        if (token.kind == kind_bracket_block) {
            auto attribute = parse_attribute_selector(token, parser);
            if (!attribute) {
                break;
            }
            add_condition(std::move(*attribute));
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
            auto const& name = token_at(tokens, position + 1);
            if (name.kind != kind_ident) {
                break;
            }
            add_named(SimpleSelectorKind::Class, intern_name(parser, name.text));
            position += 2;
            continue;
        }
        // OPTIMIZATION: only a ":" can start a pseudo-class; the compound ends at anything else.
        if (token.kind != ':') {
            break;
        }
        auto pseudo_class = parse_pseudo_class(tokens, position, parser);
        if (!pseudo_class.is_selector()) {
            break;
        }
        add_condition(std::move(pseudo_class));
    }
    // 3. One pseudo-element, followed only by pseudo-classes.
    if (auto pseudo_element = parse_pseudo_element(tokens, position, parser)) {
        add_condition(std::move(*pseudo_element));
        for (;;) {
            auto pseudo_class = parse_pseudo_class(tokens, position, parser);
            if (!pseudo_class.is_selector()) {
                break;
            }
            add_condition(std::move(pseudo_class));
        }
    }
    // 4. An implied universal selector, or nothing at all.
    if (compound.tag == no_name_id) {
        if (compound.conditions.empty()) {
            return std::nullopt;
        }
        compound.tag = universal_id;
    }
    return compound;
}

}
