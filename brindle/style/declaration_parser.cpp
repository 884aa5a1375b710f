/*
 * Parses one declaration, a property id with its tokens, into the typed values a style stores.
 * parse_css_declarations first settles what does not depend on the property's own grammar: raw
 * copies under twin names, var() values left for the cascade, the rewriting of dynamic tokens and
 * the CSS-wide keywords. What remains goes to a Dispatch object, whose run() picks a parser by id
 * and stores the result with the importance it was given. A value that does not fit is dropped
 * without a report. The tokens may be moved out at several points, so the order of the steps
 * matters.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "brindle/css/css_token.h"
#include "brindle/css_length/css_length.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/raw_property_tables.h"
#include "brindle/style/background_declarations.h"
#include "brindle/style/box_parsers.h"
#include "brindle/style/font_parsers.h"
#include "brindle/style/property_keywords.h"
#include "brindle/style/style.h"
#include "brindle/style/value_resolution.h"

namespace brindle::style {

using css::CssToken;
using css_length::CssLength;
namespace length_kinds {
// Short names for the flags that the calls below join with |, such as L | P for a length or a
// percentage.
constexpr std::uint32_t L = css_length::length_kind_length;
constexpr std::uint32_t P = css_length::length_kind_percentage;
constexpr std::uint32_t N = css_length::length_kind_number;
constexpr std::uint32_t I = css_length::length_kind_integer;
// Not a kind of its own but a limit on the others: padding sets it, while margin leaves it out and
// so takes negative lengths.
constexpr std::uint32_t non_negative = css_length::length_kind_non_negative;
}

namespace {

using namespace length_kinds;
using Words = std::span<std::string_view const>;

// Words allowed beside a length. A match is known by its place in the list, so reordering these
// words changes what gets stored for them.
constexpr std::string_view auto_word[] = { "auto" };
constexpr std::string_view none_word[] = { "none" };
constexpr std::string_view normal_word[] = { "normal" };
constexpr std::string_view width_words[] = { "auto", "min-content", "max-content", "fit-content" };
constexpr std::string_view thickness_words[] = { "auto", "from-font" };

// Custom values are checked this deep at most; the component-value parser nests 128 levels.
constexpr int max_custom_value_depth = 256;

// has_var marks a value kept as tokens until its variables are substituted; parsed values leave it
// false.
PropertyDeclaration declared(PropertyValue value, bool important, bool has_var = false)
{
    return PropertyDeclaration { std::move(value), 0, static_cast<std::uint8_t>(important ? 1 : 0),
        static_cast<std::uint8_t>(has_var ? 1 : 0) };
}

// Inherit is handled apart from the other three: it is stored as PropertyValue::Inherit and
// applies to custom properties too, while the others become a CssWideKeyword and are not
// recognised for custom properties.
enum class WideKeyword : std::uint8_t { None, Inherit, Initial, Unset, Revert };

// The CSS-wide keyword a value of one identifier is, in any ASCII case.
// OPTIMIZATION: read in place, without the lowercased copy of the name.
WideKeyword css_wide_keyword(std::span<CssToken const> tokens)
{
    if (tokens.size() != 1 || tokens[0].kind != css::kind_ident) {
        return WideKeyword::None;
    }
    std::string_view const name = tokens[0].text;
    // The four words have 5 to 7 letters, from "unset" to "inherit", so names of other lengths
    // need no comparison.
    if (name.size() < 5 || name.size() > 7) {
        return WideKeyword::None;
    }
    constexpr std::pair<std::string_view, WideKeyword> words[] = { { "inherit", WideKeyword::Inherit },
        { "initial", WideKeyword::Initial }, { "unset", WideKeyword::Unset }, { "revert", WideKeyword::Revert } };
    for (auto const& [word, keyword] : words) {
        if (css::equals_ignoring_ascii_case(name, word)) {
            return keyword;
        }
    }
    return WideKeyword::None;
}

bool is_custom_name(string_id::DocumentNames& names, std::uint32_t property)
{
    // Built-in names are no custom properties; only names interned later can be.
    if (property < string_id::first_dynamic_id) {
        return false;
    }
    auto name = names.name_of(property);
    // The bare "--" counts as custom here, which keeps it away from the built-in parsers;
    // Dispatch::run then stores no value under it.
    return name->size() >= 2 && name->starts_with("--");
}

// A closing bracket that has a partner is part of its block by now, so one that still stands as a
// delimiter is unmatched. Such a token spoils the value at whatever depth it appears.
bool is_refused_anywhere(CssToken const& token)
{
    return token.kind == css::kind_bad_string || token.kind == css::kind_bad_url
        || token.is_delim(css::delim_close_paren) || token.is_delim(css::delim_close_bracket)
        || token.is_delim(css::delim_close_brace);
}

// Inside a function or block "!" and ";" are allowed, which is the difference from the top-level
// check in is_valid_custom_value. The depth grows by one per level, and the limit bounds the
// recursion.
bool is_valid_nested_value(std::span<CssToken const> tokens, int depth)
{
    if (depth > max_custom_value_depth) {
        return false;
    }
    for (auto const& token : tokens) {
        if (is_refused_anywhere(token)) {
            return false;
        }
        if (token.has_children() && (token.children.empty() || !is_valid_nested_value(token.children, depth + 1))) {
            return false;
        }
    }
    return true;
}

}

// At the top level "!" and ";" are refused because they have a meaning of their own in a
// declaration: one starts "!important", the other ends the declaration. An empty list passes,
// while a function or block without children does not.
bool is_valid_custom_value(std::span<CssToken const> tokens)
{
    for (auto const& token : tokens) {
        if (is_refused_anywhere(token) || token.is_delim(css::delim_bang) || token.is_delim(css::delim_semicolon)) {
            return false;
        }
        if (token.has_children() && (token.children.empty() || !is_valid_nested_value(token.children, 1))) {
            return false;
        }
    }
    return true;
}

namespace {

// The property parsers by id, for a value that is no CSS-wide keyword, holds no var() and
// needs no more resolution. `value` may be moved into the style.
class Dispatch {
public:
    // `keep_value`: the value is read again afterwards and must stay as it is.
    Dispatch(Style& style, string_id::DocumentNames& names, css::CssTokenList& value, std::string_view base_url,
        bool important, css::DocumentContainer* container, bool keep_value)
        : m_style(style)
        , m_names(names)
        , m_value(value)
        , m_base_url(base_url)
        , m_important(important)
        , m_container(container)
        , m_keep_value(keep_value)
    {
    }

    void run(std::uint32_t property, bool custom);

private:
    std::span<CssToken const> tokens() const { return m_value; }
    // The value for a parser that stores it as it stands.
    css::CssTokenList take_value() { return m_keep_value ? css::clone_css_tokens(m_value) : std::move(m_value); }
    // Null unless the value is exactly one token, which is how the one-value properties turn down
    // longer ones. The pointer leads into m_value, so it must not be used after take_value().
    CssToken const* single() const { return m_value.size() == 1 ? &m_value[0] : nullptr; }
    // Leaves has_var false, since values with var() are stored before a Dispatch is made.
    void store(std::uint32_t property, PropertyValue value)
    {
        m_style.add_property(property, declared(std::move(value), m_important));
    }
    void length(std::uint32_t property, std::uint32_t kinds, Words words = {})
    {
        if (auto const* token = single()) {
            m_style.add_length_property(property, *token, kinds, words, m_important);
        }
    }
    // A failed parse gives an empty list, which add_box_lengths ignores, so no check is needed
    // here. The id in first is the first of four consecutive longhands.
    void box_lengths(std::uint32_t first, std::uint32_t kinds, Words words = {})
    {
        auto lengths = parse_length_list(tokens(), kinds, words);
        m_style.add_box_lengths(first, lengths, m_important);
    }
    void color(std::uint32_t property)
    {
        if (auto const* token = single()) {
            if (auto value = parse_color_token(m_names, *token, m_container)) {
                store(property, *value);
            }
        }
    }
    void keyword(std::uint32_t property, Words words)
    {
        if (auto const* token = single()) {
            // Keywords match in any ASCII case; a token that is no identifier matches as
            // an empty name (`ident_lower`), without the lowercased copy.
            auto name = token->kind == css::kind_ident ? std::string_view(token->text) : std::string_view();
            if (auto index = keyword_index(words, name)) {
                store(property, PropertyValue::Enum { static_cast<std::uint32_t>(*index) });
            }
        }
    }
    // Both lengths are parsed before the first is stored, so a bad second one leaves the style as
    // it was.
    void length_pair(std::uint32_t horizontal, std::uint32_t vertical, std::uint32_t kinds)
    {
        if (auto pair = parse_length_pair(tokens(), kinds)) {
            store(horizontal, std::move(pair->first));
            store(vertical, std::move(pair->second));
        }
    }
    void background(std::uint32_t property);
    void gaps();
    void overflow();
    void place_content();
    void opacity();
    void contain();
    void aspect_ratio();
    void order();

    Style& m_style;
    string_id::DocumentNames& m_names;
    // Refers to the caller's list, which take_value() may empty unless m_keep_value asks for a
    // copy.
    css::CssTokenList& m_value;
    std::string_view m_base_url;
    bool m_important;
    css::DocumentContainer* m_container;
    bool m_keep_value;
};

void Dispatch::background(std::uint32_t property)
{
    switch (property) {
    case builtin_property("background"):
        add_background_shorthand(m_style, m_names, tokens(), m_base_url, m_important, m_container);
        return;
    case builtin_property("background-image"):
        add_background_image(m_style, m_names, tokens(), m_base_url, m_important, m_container);
        return;
    case builtin_property("background-size"):
        add_background_size(m_style, tokens(), m_important);
        return;
    case builtin_property("background-position"):
        add_background_position(m_style, tokens(), m_important);
        return;
    // Repeat, origin, clip and attachment arrive here from run(); the id tells the keyword parser
    // which of them it reads.
    default:
        add_background_keywords(m_style, property, tokens(), m_important);
        return;
    }
}

void Dispatch::gaps()
{
    if (m_value.empty() || m_value.size() > 2) {
        return;
    }
    CssLength row;
    CssLength column;
    // With one value back() is also the first token, so "10px" sets both gaps; with "10px 20px"
    // the row gets 10px and the column 20px. The check for an empty list above is what makes both
    // accesses valid.
    if (!css_length::parse_css_length(row, m_value[0], L | P | non_negative, normal_word)
        || !css_length::parse_css_length(column, m_value.back(), L | P | non_negative, normal_word)) {
        return;
    }
    store(builtin_property("row-gap"), finite_length(std::move(row)));
    store(builtin_property("column-gap"), finite_length(std::move(column)));
}

void Dispatch::overflow()
{
    if (m_value.empty() || m_value.size() > 2) {
        return;
    }
    // One keyword serves both axes. For "hidden auto" the properties overflow and overflow-x get
    // hidden, and overflow-y gets auto.
    auto x = keyword_index(keywords::overflow, m_value[0].ident_lower());
    auto y = keyword_index(keywords::overflow, m_value.back().ident_lower());
    if (!x || !y) {
        return;
    }
    store(builtin_property("overflow"), PropertyValue::Enum { static_cast<std::uint32_t>(*x) });
    store(builtin_property("overflow-x"), PropertyValue::Enum { static_cast<std::uint32_t>(*x) });
    store(builtin_property("overflow-y"), PropertyValue::Enum { static_cast<std::uint32_t>(*y) });
}

void Dispatch::place_content()
{
    if (m_value.empty() || m_value.size() > 2) {
        return;
    }
    auto first = m_value[0].ident_lower();
    auto last = m_value.back().ident_lower();
    // The two axes treat the words differently: "normal" alone becomes stretch for align-content
    // and flex-start for justify-content. This has to come before the lookup, which sees the
    // replaced words.
    if (first == "normal") {
        first = "stretch";
    }
    if (last == "normal" || last == "stretch") {
        last = "flex-start";
    }
    auto align = keyword_index(keywords::align_content, first);
    auto justify = keyword_index(keywords::justify_content, last);
    if (!align || !justify) {
        return;
    }
    store(builtin_property("align-content"), PropertyValue::Enum { static_cast<std::uint32_t>(*align) });
    store(builtin_property("justify-content"), PropertyValue::Enum { static_cast<std::uint32_t>(*justify) });
}

void Dispatch::opacity()
{
    auto const* token = single();
    if (!token) {
        return;
    }
    float value;
    if (token->kind == css::kind_number) {
        value = token->number;
    } else if (token->kind == css::kind_percentage) {
        value = token->number / 100;
    } else {
        return;
    }
    // The NaN test comes first because std::clamp would hand NaN back. 150% arrives here as 1.5
    // and is stored as 1.
    value = std::isnan(value) ? 1 : std::clamp(value, 0.0f, 1.0f);
    store(builtin_property("opacity"), PropertyValue::Number { value });
}

void Dispatch::contain()
{
    struct Bit {
        std::string_view word;
        std::uint32_t bits;
    };
    // The last two words are sums of the others: strict is 1 + 4 + 8 + 16 = 29, without
    // inline-size, and content is 4 + 8 + 16 = 28. The stored number is thus a set of bits,
    // although it travels as an Enum.
    constexpr Bit bits[] = { { "size", 1 }, { "inline-size", 2 }, { "layout", 4 }, { "style", 8 }, { "paint", 16 },
        { "strict", 29 }, { "content", 28 } };
    std::uint32_t value = 0;
    for (auto const& token : m_value) {
        auto word = token.ident_lower();
        if (word == "none") {
            // "none" has to stand alone, and then leaves the value at 0.
            if (m_value.size() != 1) {
                return;
            }
            continue;
        }
        auto const* found
            = std::find_if(std::begin(bits), std::end(bits), [&](auto const& bit) { return bit.word == word; });
        if (word.empty() || found == std::end(bits)) {
            return;
        }
        // Joining with | means that repeated or overlapping words change nothing: "size strict" is
        // 1 | 29 = 29.
        value |= found->bits;
    }
    store(builtin_property("contain"), PropertyValue::Enum { value });
}

void Dispatch::aspect_ratio()
{
    float numbers[2] {};
    std::size_t count = 0;
    // Collects at most two numbers, while "auto" and the slash are passed over. "16 / 9" leaves 16
    // and 9; a single 2 is divided by 1 further down.
    for (auto const& token : m_value) {
        if (token.kind == css::kind_number) {
            if (count == 2) {
                return;
            }
            numbers[count++] = token.number;
        } else if (!(token.ident_lower() == "auto" || token.is_delim('/'))) {
            return;
        }
    }
    // "auto" alone brings no number and so stores nothing.
    if (count == 0) {
        return;
    }
    if (count == 1) {
        numbers[1] = 1;
    }
    // Written as !(x > 0) so that NaN is refused along with zero and negative numbers. The
    // division below therefore has a positive divisor.
    if (!(numbers[0] > 0) || !(numbers[1] > 0)) {
        return;
    }
    float ratio = numbers[0] / numbers[1];
    // A very large number over a very small one can overflow to infinity.
    if (!std::isfinite(ratio)) {
        return;
    }
    store(builtin_property("aspect-ratio"), PropertyValue::Number { ratio });
}

void Dispatch::order()
{
    auto const* token = single();
    if (!token || token->kind != css::kind_number || token->non_integer != 0) {
        return;
    }
    // The comparison is done in double because a float cannot hold 2147483647 exactly. Numbers at
    // or past a limit are set to that limit without a cast, since casting an out-of-range value to
    // an integer is undefined.
    double number = token->number;
    auto value = number >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max()
        : number <= -2147483648.0       ? std::numeric_limits<std::int32_t>::min()
                                        : static_cast<std::int32_t>(number);
    // The sign survives as the bit pattern: -1 is stored as 4294967295 and has to be cast back to
    // std::int32_t when read.
    store(builtin_property("order"), PropertyValue::Enum { static_cast<std::uint32_t>(value) });
}

// Cases of the switch return by themselves. An id that has no case is tried as a property kept in
// tokens and then as one with a single keyword, and is dropped if it is neither.
void Dispatch::run(std::uint32_t property, bool custom)
{
    if (custom) {
        auto name = m_names.name_of(property);
        // More than two characters means that something follows the "--". An empty value is valid
        // for a custom property, unlike for the others.
        if (name->size() > 2 && (m_value.empty() || is_valid_custom_value(m_value))) {
            store(property, take_value());
        }
        return;
    }
    switch (property) {
    case builtin_property("background"):
    case builtin_property("background-image"):
    case builtin_property("background-repeat"):
    case builtin_property("background-origin"):
    case builtin_property("background-clip"):
    case builtin_property("background-attachment"):
    case builtin_property("background-size"):
    case builtin_property("background-position"):
        background(property);
        return;
    case builtin_property("background-color"):
    case builtin_property("border-top-color"):
    case builtin_property("border-right-color"):
    case builtin_property("border-bottom-color"):
    case builtin_property("border-left-color"):
    case builtin_property("outline-color"):
        color(property);
        return;
    case builtin_property("border"):
        m_style.add_border_shorthand(m_names, tokens(), m_important, m_container);
        return;
    case builtin_property("border-width"):
        // The list is a temporary that lives until the call ends; an empty one from a failed parse
        // is ignored by the method, as in the two cases below.
        m_style.add_box_lengths(builtin_property("border-top-width"), parse_border_width_list(tokens()), m_important);
        return;
    case builtin_property("border-style"):
        m_style.add_box_border_styles(parse_border_style_list(tokens()), m_important);
        return;
    case builtin_property("border-color"):
        m_style.add_box_border_colors(parse_border_color_list(m_names, tokens(), m_container), m_important);
        return;
    case builtin_property("border-spacing"):
        // A single length sets both the horizontal and the vertical spacing; percentages are not
        // accepted.
        length_pair(builtin_property("-brindle-border-spacing-x"), builtin_property("-brindle-border-spacing-y"),
            L | non_negative);
        return;
    case builtin_property("border-top"):
    case builtin_property("border-right"):
    case builtin_property("border-bottom"):
    case builtin_property("border-left"):
    case builtin_property("outline"):
        add_border_side_shorthand(m_style, m_names, property, tokens(), m_important, m_container);
        return;
    case builtin_property("border-top-width"):
    case builtin_property("border-right-width"):
    case builtin_property("border-bottom-width"):
    case builtin_property("border-left-width"):
    case builtin_property("outline-width"):
        // Not sent through length(), because thin, medium and thick have to become pixels.
        if (auto const* token = single()) {
            if (auto width = parse_border_width(*token)) {
                store(property, std::move(*width));
            }
        }
        return;
    case builtin_property("border-radius"):
        m_style.add_border_radius(tokens(), m_important);
        return;
    case builtin_property("border-radius-x"):
        box_lengths(builtin_property("border-top-left-radius-x"), L | P | non_negative);
        return;
    case builtin_property("border-radius-y"):
        box_lengths(builtin_property("border-top-left-radius-y"), L | P | non_negative);
        return;
    case builtin_property("border-top-left-radius"):
    case builtin_property("border-top-right-radius"):
    case builtin_property("border-bottom-right-radius"):
    case builtin_property("border-bottom-left-radius"): {
        // The corner's distance from top-left picks the matching x and y ids, so the three groups
        // of four ids must list the corners in the same order. For top-left itself the distance is
        // 0.
        auto corner = property - builtin_property("border-top-left-radius");
        length_pair(builtin_property("border-top-left-radius-x") + corner,
            builtin_property("border-top-left-radius-y") + corner, L | P | non_negative);
        return;
    }
    case builtin_property("list-style"):
        m_style.add_list_style_shorthand(tokens(), m_base_url, m_important);
        return;
    case builtin_property("list-style-image"):
        if (auto const* token = single()) {
            if (auto image = parse_list_style_image(*token)) {
                store(property, std::move(*image));
                // The base URL is written only together with an image that parsed, so a refused
                // image leaves the earlier pair untouched.
                store(builtin_property("list-style-image-baseurl"), std::string(m_base_url));
            }
        }
        return;
    case builtin_property("margin"):
        box_lengths(builtin_property("margin-top"), L | P, auto_word);
        return;
    case builtin_property("margin-top"):
    case builtin_property("margin-right"):
    case builtin_property("margin-bottom"):
    case builtin_property("margin-left"):
    case builtin_property("top"):
    case builtin_property("right"):
    case builtin_property("bottom"):
    case builtin_property("left"):
        length(property, L | P, auto_word);
        return;
    case builtin_property("padding"):
        box_lengths(builtin_property("padding-top"), L | P | non_negative);
        return;
    case builtin_property("padding-top"):
    case builtin_property("padding-right"):
    case builtin_property("padding-bottom"):
    case builtin_property("padding-left"):
        length(property, L | P | non_negative);
        return;
    case builtin_property("font"):
        // May give the tokens away, so m_value must not be read after this call.
        m_style.add_font_shorthand(take_value(), m_important);
        return;
    case builtin_property("font-family"):
        if (auto family = parse_font_family(tokens())) {
            store(property, std::move(*family));
        }
        return;
    case builtin_property("font-weight"):
        if (auto const* token = single()) {
            CssLength weight;
            if (parse_font_weight(*token, weight)) {
                store(property, std::move(weight));
            }
        }
        return;
    case builtin_property("font-size"):
        length(property, L | P | non_negative, keywords::font_size);
        return;
    case builtin_property("line-height"):
        // Besides lengths and percentages a plain number is allowed, which CSS takes as a multiple
        // of the font size.
        length(property, L | P | N | non_negative, normal_word);
        return;
    case builtin_property("text-decoration"):
        m_style.add_text_decoration_shorthand(m_names, tokens(), m_important, m_container);
        return;
    case builtin_property("text-decoration-line"):
        m_style.add_text_decoration_line(tokens(), m_important);
        return;
    case builtin_property("text-decoration-color"):
        if (auto const* token = single()) {
            (void)m_style.add_text_decoration_color(m_names, *token, m_important, m_container);
        }
        return;
    case builtin_property("text-decoration-thickness"):
        length(property, L | P | non_negative, thickness_words);
        return;
    case builtin_property("text-emphasis"):
        m_style.add_text_emphasis_shorthand(m_names, tokens(), m_important, m_container);
        return;
    case builtin_property("text-emphasis-style"):
    case builtin_property("cursor"):
    case builtin_property("content"):
        // Kept as text and not parsed further. The tokens are only read, so no copy is needed for
        // the twin.
        store(property, css::serialize_css_tokens(tokens(), -1, css::Spaced::Yes));
        return;
    case builtin_property("text-emphasis-color"):
        if (auto const* token = single()) {
            (void)m_style.add_text_emphasis_color(m_names, *token, m_important, m_container);
        }
        return;
    case builtin_property("text-emphasis-position"):
        m_style.add_text_emphasis_position(tokens(), m_important);
        return;
    case builtin_property("color"):
        if (auto const* token = single()) {
            // For color itself "currentcolor" means the inherited colour, so it is stored as
            // Inherit. The other colour properties keep it as a colour value through color().
            if (token->ident_lower() == "currentcolor") {
                m_style.add_property_expanded(property, declared(PropertyValue::Inherit {}, m_important));
                return;
            }
            color(property);
        }
        return;
    case builtin_property("width"):
        length(property, L | P | non_negative, width_words);
        return;
    case builtin_property("height"):
    case builtin_property("min-width"):
    case builtin_property("min-height"):
        length(property, L | P | non_negative, auto_word);
        return;
    case builtin_property("max-width"):
    case builtin_property("max-height"):
        length(property, L | P | non_negative, none_word);
        return;
    case builtin_property("overflow"):
        overflow();
        return;
    case builtin_property("z-index"):
        // Takes whole numbers, negative ones included, but no lengths.
        length(property, I, auto_word);
        return;
    case builtin_property("text-indent"):
        length(property, L | P);
        return;
    case builtin_property("flex"):
        m_style.add_flex_shorthand(m_names, tokens(), m_important);
        return;
    case builtin_property("flex-flow"):
        m_style.add_flex_flow(tokens(), m_important);
        return;
    case builtin_property("align-items"):
    case builtin_property("align-self"):
    case builtin_property("justify-items"):
    case builtin_property("justify-self"):
        (void)m_style.add_alignment(property, tokens(), m_important);
        return;
    case builtin_property("flex-grow"):
    case builtin_property("flex-shrink"):
        if (auto const* token = single(); token && token->kind == css::kind_number && token->number >= 0) {
            store(property, PropertyValue::Number { token->number });
        }
        return;
    case builtin_property("flex-basis"):
        length(property, L | P | non_negative, keywords::flex_basis);
        return;
    case builtin_property("order"):
        order();
        return;
    case builtin_property("counter-reset"):
    case builtin_property("counter-increment"):
        store(property, css_tokens_to_texts(tokens()));
        return;
    case builtin_property("gap"):
    case builtin_property("grid-gap"):
        gaps();
        return;
    case builtin_property("row-gap"):
    case builtin_property("grid-row-gap"):
        // The names with the grid- prefix are stored under the ids without it, so both spellings
        // override one another.
        length(builtin_property("row-gap"), L | P | non_negative, normal_word);
        return;
    case builtin_property("column-gap"):
    case builtin_property("grid-column-gap"):
        length(builtin_property("column-gap"), L | P | non_negative, normal_word);
        return;
    case builtin_property("grid"):
    case builtin_property("grid-template"):
        m_style.add_grid_shorthand(property, tokens(), m_important);
        return;
    case builtin_property("place-items"):
    case builtin_property("place-self"):
        if (!m_value.empty() && m_value.size() <= 2) {
            // One value serves both axes, as the first and last token are then the same. The spans
            // of one element are valid because the list is known not to be empty.
            bool items = property == builtin_property("place-items");
            (void)m_style.add_alignment(items ? builtin_property("align-items") : builtin_property("align-self"),
                std::span<CssToken const>(&m_value[0], 1), m_important);
            (void)m_style.add_alignment(items ? builtin_property("justify-items") : builtin_property("justify-self"),
                std::span<CssToken const>(&m_value.back(), 1), m_important);
        }
        return;
    case builtin_property("place-content"):
        place_content();
        return;
    case builtin_property("letter-spacing"):
    case builtin_property("word-spacing"):
        length(property, L, normal_word);
        return;
    case builtin_property("opacity"):
        opacity();
        return;
    case builtin_property("backface-visibility"):
        if (auto const* token = single()) {
            auto word = token->ident_lower();
            if (word == "hidden" || word == "visible") {
                store(property, PropertyValue::Enum { word == "hidden" ? 1u : 0u });
            }
        }
        return;
    case builtin_property("contain"):
        contain();
        return;
    case builtin_property("accent-color"):
        if (auto const* token = single()) {
            if (token->ident_lower() == "auto") {
                // "auto" has no value of its own: it is stored as a colour with all four channels
                // at 0.
                store(property,
                    web_color::ColorValue { web_color::ColorFlag::Color, web_color::WebColor { 0, 0, 0, 0 } });
                return;
            }
            color(property);
        }
        return;
    case builtin_property("color-scheme"): {
        // Words count in any order, and unknown ones are passed over. The result is 1 for dark
        // without light: "dark" gives 1, while "light dark" and "normal" give 0.
        bool dark = false;
        bool light = false;
        for (auto const& token : m_value) {
            auto word = token.ident_lower();
            dark = dark || word == "dark";
            light = light || word == "light";
        }
        store(property, PropertyValue::Enum { dark && !light ? 1u : 0u });
        return;
    }
    case builtin_property("outline-offset"):
        length(property, L);
        return;
    case builtin_property("inset"):
        // Counts up from top, so right, bottom and left have to follow it directly in the built-in
        // ids.
        box_lengths(builtin_property("top"), L | P, auto_word);
        return;
    case builtin_property("font-variant-numeric"):
        if (auto features = parse_font_variant_numeric(tokens())) {
            store(property, std::move(*features));
        }
        return;
    case builtin_property("font-feature-settings"):
        if (auto features = parse_font_feature_settings(tokens())) {
            store(property, std::move(*features));
        }
        return;
    case builtin_property("aspect-ratio"):
        aspect_ratio();
        return;
    default:
        break;
    }
    // Kept as written for later parsing: grid tracks and placement, clip-path, shadows and
    // transforms, and the SVG paint and filter properties.
    if ((property >= builtin_property("grid-template-columns") && property <= builtin_property("grid-row-end"))
        || (property >= builtin_property("clip-path") && property <= builtin_property("transform-box"))
        || (property >= builtin_property("fill") && property <= builtin_property("backdrop-filter"))) {
        // The ranges above go by id, so a name placed between their ends in the built-in list is
        // kept as tokens too.
        store(property, take_value());
        return;
    }
    // The properties of one keyword.
    if (auto words = property_keywords(property); !words.empty()) {
        // The index of the word in this list is what gets stored, so the order of the list matters
        // to whoever reads it back.
        keyword(property, words);
    }
}

}

// One pass takes the value through fixed steps: raw name, twin copy, empty value, var(),
// rewriting, CSS-wide keyword, then Dispatch. A rewritten value starts over from the top; the
// other paths return.
void parse_css_declarations(Style& style, string_id::DocumentNames& names, std::uint32_t property_id,
    css::CssTokenList&& value, std::string_view base_url, bool important, css::DocumentContainer* container)
{
    auto const& raw = names.shared().raw_property_tables();
    css::CssTokenList tokens = std::move(value);
    // A value that pre-resolution rewrites is parsed again from here, until nothing changes.
    while (true) {
        // A twin name written directly keeps the tokens and nothing else.
        if (raw.is_raw_only(property_id)) {
            // Nothing is parsed on this path, so the flag for var() has to be found here.
            bool has_var = css::tokens_contain_var(tokens);
            style.add_property(property_id, declared(std::move(tokens), important, has_var));
            return;
        }
        // Renamed before the twin is looked up, so that both spellings share the twin of
        // backdrop-filter. The other two aliases are renamed further down, after the var() step,
        // so a value with var() stays under the name it was written with.
        auto property = property_id == builtin_property("-webkit-backdrop-filter") ? builtin_property("backdrop-filter")
                                                                                   : property_id;
        // OPTIMIZATION: most values hold no function, block or dimension, so neither var()
        // nor anything pre-resolution rewrites is among them, and neither scan runs.
        bool const plain = std::none_of(tokens.begin(), tokens.end(),
            [](CssToken const& token) { return token.has_children() || token.kind == css::kind_dimension; });
        bool const has_var = !plain && css::tokens_contain_var(tokens);
        // OPTIMIZATION: in a style that only appends, the twin's place is taken now and the
        // tokens themselves go there once the value is parsed, instead of a copy.
        std::optional<std::size_t> twin_slot;
        if (auto twin = raw.twin_of(property); twin && !tokens.empty() && !style.skip_raw_copies) {
            if (style.appends_only) {
                // Kept as an index and not a pointer, because later appends may move the elements.
                // It has to be read before the add_property below, which puts the twin at this
                // place.
                twin_slot = style.properties.size();
                style.add_property(*twin, declared(css::CssTokenList(), important, has_var));
            } else {
                // Without append-only storage the place of a declaration is not known in advance,
                // so the twin gets its own copy at once.
                style.add_property(*twin, declared(css::clone_css_tokens(tokens), important, has_var));
            }
        }
        // The ways out after a slot is taken have to call this, or the twin stays an empty list.
        // Without a slot it does nothing, and the list passed in is dropped.
        auto fill_twin = [&](css::CssTokenList value) {
            if (twin_slot) {
                style.properties[*twin_slot].second.value = PropertyValue(std::move(value));
            }
        };
        bool custom = is_custom_name(names, property);
        // An empty value ends here except for a custom property. No twin slot can be open at this
        // point, since an empty list takes none.
        if (tokens.empty() && !custom) {
            return;
        }
        if (has_var) {
            // The cascade substitutes the variables and parses the value again.
            if (twin_slot) {
                // A copy is needed because the same tokens are moved into the property itself just
                // below.
                fill_twin(css::clone_css_tokens(tokens));
            }
            style.add_property(property, declared(std::move(tokens), important, true));
            return;
        }
        if (!custom && !plain && tokens_need_resolution(tokens)) {
            // The rewriting works on a copy, so that the twin still receives the tokens as written
            // and a value that is not rewritten goes on unchanged. Custom properties skip this
            // step.
            auto rewritten = css::clone_css_tokens(tokens);
            if (resolve_dynamic_tokens(names, rewritten, container, 0)) {
                fill_twin(std::move(tokens));
                tokens = std::move(rewritten);
                // Carries the resolved alias into the next pass, where property is worked out anew
                // from property_id.
                property_id = property;
                continue;
            }
        }
        auto keyword = css_wide_keyword(tokens);
        // Done before the stores below, so that CSS-wide keywords and parsed values alike land
        // under the standard name.
        if (property == builtin_property("-webkit-user-select")) {
            property = builtin_property("user-select");
        } else if (property == builtin_property("word-wrap")) {
            property = builtin_property("overflow-wrap");
        }
        if (keyword == WideKeyword::Inherit) {
            style.add_property_expanded(property, declared(PropertyValue::Inherit {}, important));
            fill_twin(std::move(tokens));
            return;
        }
        // For a custom property "initial", "unset" and "revert" are not caught here and go on to
        // Dispatch as ordinary tokens.
        if (!custom && keyword != WideKeyword::None) {
            auto which = keyword == WideKeyword::Initial ? CssWideKeyword::Initial
                : keyword == WideKeyword::Unset          ? CssWideKeyword::Unset
                                                         : CssWideKeyword::Revert;
            style.add_property_expanded(property, declared(which, important));
            fill_twin(std::move(tokens));
            return;
        }
        // An open slot means that fill_twin still needs the tokens, so Dispatch must copy them
        // instead of moving them out. Without one it may empty the list, and the call below has no
        // effect.
        Dispatch(style, names, tokens, base_url, important, container, twin_slot.has_value()).run(property, custom);
        fill_twin(std::move(tokens));
        return;
    }
}

}
