#include <array>
#include <cstring>
#include <string_view>

#include "brindle/css/parse_leading_integer.h"
#include "brindle/css/selector_parser.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"

namespace brindle::css {

namespace {

// The details of a pseudo-class with `list` as its argument.
SimpleSelectorDetails const* argument_details(SelectorNodes const& list, SelectorParser const& parser)
{
    if (list.empty()) {
        return nullptr;
    }
    SimpleSelectorDetails details;
    details.arguments_data = parser.keep_list(list);
    details.argument_count = static_cast<std::uint32_t>(list.size());
    return parser.keep_details(details);
}

constexpr FirstLetterNameSet<24> plain_pseudo_classes { { "active", "any-link", "checked", "disabled", "empty",
    "enabled", "first-child", "first-of-type", "focus", "focus-visible", "focus-within", "host", "hover", "last-child",
    "last-of-type", "link", "local-link", "only-child", "only-of-type", "root", "scope", "target", "target-within",
    "visited" } };
static_assert(plain_pseudo_classes.is_sorted());

// The longest name of a plain or functional pseudo-class ("nth-last-of-type").
constexpr std::size_t longest_pseudo_class = 16;

// An+B texts up to this size are built and read on the stack.
constexpr std::size_t an_plus_b_stack_bytes = 64;

bool is_an_plus_b_trim(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The text without the bytes of spaces, tabs, line feeds, carriage returns and form feeds at both ends.
std::string_view trim_view(std::string_view text)
{
    std::size_t first = 0;
    auto last = text.size();
    while (first < last && is_an_plus_b_trim(text[first])) {
        ++first;
    }
    while (last > first && is_an_plus_b_trim(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// `parse_leading_integer` that must use the whole text.
bool read_whole_integer(std::string_view text, std::int32_t& out)
{
    auto result = parse_leading_integer(text);
    if (result.end == 0 || result.end != text.size()) {
        return false;
    }
    out = result.value;
    return true;
}

// `read_whole_integer` of `sign` followed by `rest`.
bool read_whole_signed_integer(char sign, std::string_view rest, std::int32_t& out)
{
    if (rest.size() < an_plus_b_stack_bytes) {
        char joined[an_plus_b_stack_bytes];
        joined[0] = sign;
        std::memcpy(joined + 1, rest.data(), rest.size());
        return read_whole_integer(std::string_view(joined, rest.size() + 1), out);
    }
    std::string joined(1, sign);
    joined.append(rest);
    return read_whole_integer(joined, out);
}

bool is_of(CssToken const& token)
{
    return token.kind == kind_ident && token.text.size() == 2 && ascii_lower(token.text[0]) == 'o'
        && ascii_lower(token.text[1]) == 'f';
}

// The selector of one nth function named `name` (lowercased) into `out`.
bool parse_nth_argument_into(
    CssToken const& function, std::string_view name, bool allow_of, SelectorParser const& parser, SimpleSelector& out)
{
    // 1. The selector, named by the function.
    out.kind = SimpleSelectorKind::PseudoClass;
    out.name = parser.intern(name);
    // 2. "of" and a selector list.
    std::span<CssToken const> children = function.children;
    std::span<CssToken const> an_plus_b = children;
    SelectorNodes list;
    if (allow_of) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (is_of(children[i])) {
                parse_selector_list_into(
                    children.subspan(i + 1), SelectorListMode::ForgivingNoPseudoElements, parser, list);
                an_plus_b = children.subspan(0, i);
                break;
            }
        }
    }
    // 3. The argument text, serialised, lowercased and trimmed (lowercasing changes no
    // byte of the trimmed set, so the order of the two does not matter).
    // OPTIMIZATION: tokens read from text serialise as their source slices, so a short
    // argument is put together on the stack.
    char stack[an_plus_b_stack_bytes];
    std::size_t size = 0;
    bool on_stack = parser.short_paths_for_testing;
    for (auto const& token : on_stack ? an_plus_b : std::span<CssToken const>()) {
        auto const& source = token.source_text;
        if (source.empty() || source.size() > an_plus_b_stack_bytes - size) {
            on_stack = false;
            break;
        }
        std::memcpy(stack + size, source.data(), source.size());
        size += source.size();
    }
    std::string heap;
    char* bytes = stack;
    if (!on_stack) {
        heap = serialize_css_tokens(an_plus_b);
        bytes = heap.data();
        size = heap.size();
    }
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = ascii_lower(bytes[i]);
    }
    // 4. and 5. An+B.
    SimpleSelectorDetails details;
    if (!parse_an_plus_b(trim_view(std::string_view(bytes, size)), details.a, details.b)) {
        return false;
    }
    if (!list.empty()) {
        details.arguments_data = parser.keep_list(list);
        details.argument_count = static_cast<std::uint32_t>(list.size());
    }
    if (details.a != 0 || details.b != 0 || details.argument_count != 0) {
        out.details = parser.keep_details(details);
    }
    return true;
}

}

bool parse_an_plus_b(std::string_view text, std::int32_t& a, std::int32_t& b)
{
    if (text == "odd") {
        a = 2;
        b = 1;
        return true;
    }
    if (text == "even") {
        a = 2;
        b = 0;
        return true;
    }
    if (text.empty()) {
        return false;
    }
    auto n = text.find('n');
    if (n == std::string_view::npos) {
        a = 0;
        return read_whole_integer(text, b);
    }
    auto before = text.substr(0, n);
    if (before.empty() || before == "+") {
        a = 1;
    } else if (before == "-") {
        a = -1;
    } else if (!read_whole_integer(before, a)) {
        return false;
    }
    auto after = trim_view(text.substr(n + 1));
    if (after.empty()) {
        b = 0;
        return true;
    }
    if (after[0] == '+' || after[0] == '-') {
        // Whitespace directly after the sign goes, as long as more than the sign remains.
        std::size_t k = 1;
        while (k < after.size() && is_an_plus_b_trim(after[k])) {
            ++k;
        }
        if (k > 1 && k < after.size()) {
            return read_whole_signed_integer(after[0], after.substr(k), b);
        }
    }
    return read_whole_integer(after, b);
}

SimpleSelector parse_nth_argument(CssToken const& function, bool allow_of, SelectorParser const& parser)
{
    SimpleSelector selector;
    if (!parse_nth_argument_into(function, ascii_lowercase(function.text), allow_of, parser, selector)) {
        return no_simple_selector();
    }
    return selector;
}

bool parse_pseudo_class_into(CssToken const& token, SelectorParser const& parser, SimpleSelector& out)
{
    // 1. An identifier or a function.
    if (token.kind != kind_ident && token.kind != kind_function) {
        return false;
    }
    // OPTIMIZATION: the name is lowered on the stack; a longer one names nothing.
    auto const& text = token.text;
    if (text.size() > longest_pseudo_class) {
        return false;
    }
    char lowered[longest_pseudo_class];
    for (std::size_t i = 0; i < text.size(); ++i) {
        lowered[i] = ascii_lower(text[i]);
    }
    std::string_view name(lowered, text.size());
    auto make = [&] {
        out.kind = SimpleSelectorKind::PseudoClass;
        out.name = parser.intern(name);
    };
    if (token.kind == kind_ident) {
        // 2. Plain pseudo-classes.
        if (!plain_pseudo_classes.contains(name)) {
            return false;
        }
        make();
        return true;
    }
    // 3. Functional pseudo-classes.
    if (name == "not") {
        SelectorNodes list;
        parse_selector_list_into(token.children, SelectorListMode::Not, parser, list);
        if (list.empty()) {
            return false;
        }
        make();
        out.details = argument_details(list, parser);
        return true;
    }
    if (name == "is" || name == "where") {
        make();
        SelectorNodes list;
        parse_selector_list_into(token.children, SelectorListMode::ForgivingNoPseudoElements, parser, list);
        out.details = argument_details(list, parser);
        return true;
    }
    if (name == "lang") {
        make();
        auto value = serialize_css_tokens(token.children);
        if (!value.empty()) {
            SimpleSelectorDetails details;
            details.value_data = parser.keep_text(value);
            details.value_size = static_cast<std::uint32_t>(value.size());
            out.details = parser.keep_details(details);
        }
        return true;
    }
    if (name == "nth-child" || name == "nth-last-child") {
        return parse_nth_argument_into(token, name, true, parser, out);
    }
    if (name == "nth-of-type" || name == "nth-last-of-type") {
        return parse_nth_argument_into(token, name, false, parser, out);
    }
    return false;
}

SimpleSelector parse_pseudo_class(std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser)
{
    // 1. ':' and an identifier or function.
    if (token_at(tokens, position).kind != ':') {
        return no_simple_selector();
    }
    SimpleSelector result;
    if (!parse_pseudo_class_into(token_at(tokens, position + 1), parser, result)) {
        return no_simple_selector();
    }
    // 4. Advance over the ':' and the name.
    position += 2;
    return result;
}

}
