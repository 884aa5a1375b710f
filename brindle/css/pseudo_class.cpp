#include <array>
#include <string_view>

#include "brindle/css/cstd_atoi.h"
#include "brindle/css/selector_parser.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::css {

namespace {

// A shared argument list, in the current parse's arena when there is one.
std::shared_ptr<SelectorList const> new_argument_list(SelectorList list)
{
    return std::allocate_shared<SelectorList const>(TokenAllocator<SelectorList>::current(), std::move(list));
}

constexpr std::array<std::string_view, 24> plain_pseudo_classes
    = { "root", "empty", "only-child", "only-of-type", "first-child", "first-of-type", "last-child", "last-of-type",
          "checked", "disabled", "enabled", "active", "hover", "link", "visited", "any-link", "local-link", "target",
          "target-within", "focus", "focus-within", "focus-visible", "scope", "host" };

constexpr std::string_view an_plus_b_trim = " \t\n\r\f";

bool is_plain_pseudo_class(std::string_view name)
{
    for (auto entry : plain_pseudo_classes) {
        if (entry == name) {
            return true;
        }
    }
    return false;
}

// `cstd_atoi` that must use the whole text.
bool read_whole_integer(std::string_view text, std::int32_t& out)
{
    auto result = cstd_atoi(text);
    if (result.end == 0 || result.end != text.size()) {
        return false;
    }
    out = result.value;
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
    auto after = trim_chars(text.substr(n + 1), an_plus_b_trim);
    if (after.empty()) {
        b = 0;
        return true;
    }
    if (after[0] == '+' || after[0] == '-') {
        // Whitespace directly after the sign goes, as long as more than the sign remains.
        std::size_t k = 1;
        while (k < after.size() && an_plus_b_trim.find(after[k]) != std::string_view::npos) {
            ++k;
        }
        if (k > 1 && k < after.size()) {
            after.erase(1, k - 1);
        }
    }
    return read_whole_integer(after, b);
}

SimpleSelector parse_nth_argument(CssToken const& function, bool allow_of, SelectorParser const& parser)
{
    // 1. The selector, named by the function.
    auto selector = make_pseudo_class_selector(parser.intern(ascii_lowercase(function.text)));
    // 2. "of" and a selector list.
    std::span<CssToken const> children = function.children;
    std::span<CssToken const> an_plus_b = children;
    if (allow_of) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].kind == kind_ident && ascii_lowercase(children[i].text) == "of") {
                auto list
                    = parse_selector_list(children.subspan(i + 1), SelectorListMode::ForgivingNoPseudoElements, parser);
                selector.arguments = new_argument_list(std::move(list));
                an_plus_b = children.subspan(0, i);
                break;
            }
        }
    }
    // 3. The argument text.
    auto text = ascii_lowercase(trim_chars(serialize_css_tokens(an_plus_b), an_plus_b_trim));
    // 4. and 5. An+B.
    if (!parse_an_plus_b(text, selector.a, selector.b)) {
        return no_simple_selector();
    }
    return selector;
}

SimpleSelector parse_pseudo_class(std::span<CssToken const> tokens, std::size_t& position, SelectorParser const& parser)
{
    // 1. ':' and an identifier or function.
    if (token_at(tokens, position).kind != ':') {
        return no_simple_selector();
    }
    auto const& token = token_at(tokens, position + 1);
    SimpleSelector result = no_simple_selector();
    if (token.kind == kind_ident) {
        // 2. Plain pseudo-classes. OPTIMIZATION: the name is lowered on the stack (the
        // longest plain name has 14 bytes).
        auto const& text = token.text;
        constexpr std::size_t longest = 16;
        if (text.size() > longest) {
            return no_simple_selector();
        }
        char lowered[longest];
        for (std::size_t i = 0; i < text.size(); ++i) {
            lowered[i] = ascii_lower(text[i]);
        }
        std::string_view name(lowered, text.size());
        if (!is_plain_pseudo_class(name)) {
            return no_simple_selector();
        }
        result = make_pseudo_class_selector(parser.intern(name));
    } else if (token.kind == kind_function) {
        // 3. Functional pseudo-classes.
        auto name = ascii_lowercase(token.text);
        if (name == "not") {
            auto list = parse_selector_list(token.children, SelectorListMode::Not, parser);
            if (list.selectors.empty()) {
                return no_simple_selector();
            }
            result = make_pseudo_class_selector(parser.intern(name));
            result.arguments = new_argument_list(std::move(list));
        } else if (name == "is" || name == "where") {
            result = make_pseudo_class_selector(parser.intern(name));
            auto list = parse_selector_list(token.children, SelectorListMode::ForgivingNoPseudoElements, parser);
            result.arguments = new_argument_list(std::move(list));
        } else if (name == "lang") {
            result = make_pseudo_class_selector(parser.intern(name));
            result.value = serialize_css_tokens(token.children);
        } else if (name == "nth-child" || name == "nth-last-child") {
            result = parse_nth_argument(token, true, parser);
        } else if (name == "nth-of-type" || name == "nth-last-of-type") {
            result = parse_nth_argument(token, false, parser);
        } else {
            return no_simple_selector();
        }
    } else {
        return no_simple_selector();
    }
    // 4. Advance over the ':' and the name.
    if (result.is_selector()) {
        position += 2;
    }
    return result;
}

}
