/*
 * Reads font values from component tokens into the forms a `Style` stores: joined family names,
 * keyword or number lengths, and sorted feature list texts. The `font` shorthand reuses the family
 * and weight parsers, gathers its parts in locals that start at their defaults, and adds the
 * longhands once the whole value has been accepted. The two feature parsers share one map type and
 * one text writer, but treat a repeated tag differently.
 */
#include "brindle/style/font_parsers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>

#include "brindle/string_id/builtin_names.h"
#include "brindle/style/box_parsers.h"
#include "brindle/style/property_keywords.h"
#include "brindle/style/style.h"

namespace brindle::style {

using css::CssToken;
using css_length::CssLength;

namespace {

// Tags to values, in byte order of the tags.
using FeatureList = std::map<std::string, std::int32_t>;

// The map's order makes the text independent of how the value was written: `slashed-zero
// diagonal-fractions` and the reverse both give `frac=1,zero=1`. Equal settings can therefore be
// compared as text.
std::string feature_list_text(FeatureList const& features)
{
    std::string text;
    for (auto const& [tag, value] : features) {
        if (!text.empty()) {
            text += ',';
        }
        text += tag;
        text += '=';
        text += std::to_string(value);
    }
    return text;
}

// `normal` counts only when it stands alone. Next to other values it is an ordinary word, which
// both feature parsers then refuse.
bool is_only_normal(std::span<CssToken const> tokens)
{
    return tokens.size() == 1 && tokens[0].ident_lower() == "normal";
}

struct NumericKeyword {
    std::string_view keyword;
    std::string_view tag;
};
// OpenType feature tags for the numeric keywords. The tags are all different, so a tag met twice
// in one value means that its keyword was repeated.
constexpr NumericKeyword numeric_keywords[] = {
    { "lining-nums", "lnum" },
    { "oldstyle-nums", "onum" },
    { "proportional-nums", "pnum" },
    { "tabular-nums", "tnum" },
    { "diagonal-fractions", "frac" },
    { "stacked-fractions", "afrc" },
    { "ordinal", "ordn" },
    { "slashed-zero", "zero" },
};

// A keyword list of one entry, which gives `normal` index 0 when a line height is parsed. That
// matches the index the shorthand starts from when no line height is written.
constexpr std::string_view normal_word[] = { "normal" };
constexpr std::string_view system_font_words[]
    = { "caption", "icon", "menu", "message-box", "small-caption", "status-bar" };

PropertyDeclaration declared(PropertyValue value, bool important)
{
    return PropertyDeclaration { std::move(value), 0, static_cast<std::uint8_t>(important ? 1 : 0), 0 };
}

CssLength keyword_length(std::int32_t index)
{
    CssLength length;
    CssLength::set_keyword(length, index);
    return length;
}

}

std::optional<std::string> parse_font_family(std::span<CssToken const> tokens)
{
    std::string text;
    // OPTIMIZATION: the comma-separated groups as views, not copied as
    // `css_component_values_collect` would.
    std::size_t start = 0;
    // Runs one step past the last token so that the final group is closed as if a comma followed.
    // The bounds check must come first, because there is no token at that last position.
    for (std::size_t end = 0; end <= tokens.size(); ++end) {
        if (end < tokens.size() && tokens[end].kind != css::delim_comma) {
            continue;
        }
        auto const group = tokens.subspan(start, end - start);
        start = end + 1;
        // A quoted name is taken as it is, so `"inherit"` in quotes is a family name while the
        // bare word is refused below. For bare names the lower-cased form is used for the check
        // alone, and the stored name keeps its letter case.
        if (group.size() == 1 && group[0].kind == css::kind_string) {
            text += std::string_view(group[0].text);
        } else {
            std::string name;
            for (auto const& token : group) {
                if (token.kind != css::kind_ident) {
                    return std::nullopt;
                }
                auto lowered = token.ident_lower();
                if (lowered == "inherit" || lowered == "initial" || lowered == "unset" || lowered == "default") {
                    return std::nullopt;
                }
                name += std::string_view(token.text);
                name += ' ';
            }
            text += css::trim_chars(name, css::css_trim_set);
        }
        text += ',';
    }
    // Every group leaves a comma behind it, and the loop closes at least one group even for an
    // empty list, so there is always a character to remove.
    text.pop_back();
    return text;
}

// Keywords are tried before numbers, and `target` is assigned only in the two accepting branches.
// The `font` shorthand relies on this: a token that is not a weight leaves its default weight in
// place.
bool parse_font_weight(CssToken const& token, CssLength& target)
{
    if (auto index = css_length::token_keyword_index(token, keywords::font_weight)) {
        target = keyword_length(static_cast<std::int32_t>(*index));
        return true;
    }
    if (token.kind == css::kind_number && std::isfinite(token.number) && token.number >= 1 && token.number <= 1000) {
        CssLength length;
        CssLength::set_value(length, token.number, css_length::unit_none);
        target = std::move(length);
        return true;
    }
    return false;
}

std::optional<std::string> parse_font_variant_numeric(std::span<CssToken const> tokens)
{
    if (is_only_normal(tokens)) {
        return std::string();
    }
    FeatureList features;
    for (auto const& token : tokens) {
        auto lowered = token.ident_lower();
        auto const* found = std::find_if(std::begin(numeric_keywords), std::end(numeric_keywords),
            [&](auto const& entry) { return entry.keyword == lowered; });
        if (lowered.empty() || found == std::end(numeric_keywords)) {
            return std::nullopt;
        }
        // `emplace` does not insert when the tag is already there, which is how a repeated keyword
        // is noticed and the whole value refused.
        if (!features.emplace(std::string(found->tag), 1).second) {
            return std::nullopt;
        }
    }
    if (features.empty()) {
        return std::nullopt;
    }
    return feature_list_text(features);
}

std::optional<std::string> parse_font_feature_settings(std::span<CssToken const> tokens)
{
    if (is_only_normal(tokens)) {
        return std::string();
    }
    FeatureList features;
    for (auto const& group : css::css_component_values_collect(tokens)) {
        if (group.empty() || group.size() > 2) {
            return std::nullopt;
        }
        std::string_view tag = group[0].text;
        if (group[0].kind != css::kind_string || tag.size() != 4
            || !std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c <= 0x7e; })) {
            return std::nullopt;
        }
        std::int32_t value = 1;
        if (group.size() == 2) {
            auto const& setting = group[1];
            if (setting.kind == css::kind_number && setting.non_integer == 0 && setting.number >= 0) {
                // The cap is applied while the value is still a float, so the conversion to an
                // integer stays in range: 70000 becomes 65535.
                value = static_cast<std::int32_t>(std::min(setting.number, 65535.0f));
            } else if (setting.ident_lower() == "on") {
                value = 1;
            } else if (setting.ident_lower() == "off") {
                value = 0;
            } else {
                return std::nullopt;
            }
        }
        // Assignment lets the last setting of a tag win, where the numeric keywords refuse a
        // repeat: `"kern" off, "kern" 2` gives `kern=2`.
        features[std::string(tag)] = value;
    }
    if (features.empty()) {
        return std::nullopt;
    }
    return feature_list_text(features);
}

// Reads optional style, variant and weight words, then a required size, an optional `/` with a
// line height, and the family names. `italic bold 12px/1.5 serif` takes two leading words, stops
// at `12px` as the size, reads 1.5 as the line height and passes `serif` to `parse_font_family`.
// Longhands that are not mentioned are still set, to their defaults.
void Style::add_font_shorthand(css::CssTokenList value, bool important)
{
    std::uint32_t font_style = 0;
    std::uint32_t font_variant = 0;
    CssLength weight = keyword_length(0);
    CssLength size = keyword_length(3);
    CssLength line_height = keyword_length(0);
    std::string family;
    // A view into `value`, which has to stay unchanged for as long as the tokens are read.
    std::span<CssToken const> tokens = value;
    auto is_system_font_word = [](std::string_view text) {
        return std::find(std::begin(system_font_words), std::end(system_font_words), text)
            != std::end(system_font_words);
    };
    if (tokens.size() == 1 && (tokens[0].kind == css::kind_ident || tokens[0].kind == css::kind_string)
        && is_system_font_word(tokens[0].text)) {
        // Letter case counts here: the words as written.
        family = std::string_view(tokens[0].text);
    } else {
        std::size_t at = 0;
        bool has_style = false;
        bool has_variant = false;
        bool has_weight = false;
        // The leading words come in any order, at most three of them, and `normal` uses up a place
        // without saying which property it meant. The flags let each kind match once: in `italic
        // italic 12px` the second word matches nothing, ends the loop and then fails as a size.
        for (; at < tokens.size() && at < 3; ++at) {
            auto const& token = tokens[at];
            if (token.ident_lower() == "normal") {
                continue;
            }
            if (!has_style) {
                if (auto index = css_length::token_keyword_index(token, keywords::font_style)) {
                    font_style = static_cast<std::uint32_t>(*index);
                    has_style = true;
                    continue;
                }
            }
            if (!has_variant) {
                if (auto index = css_length::token_keyword_index(token, keywords::font_variant)) {
                    font_variant = static_cast<std::uint32_t>(*index);
                    has_variant = true;
                    continue;
                }
            }
            if (!has_weight && parse_font_weight(token, weight)) {
                has_weight = true;
                continue;
            }
            break;
        }
        if (at >= tokens.size()
            || !css_length::parse_css_length(size, tokens[at],
                css_length::length_kind_length | css_length::length_kind_percentage
                    | css_length::length_kind_non_negative,
                keywords::font_size)) {
            return;
        }
        ++at;
        if (at < tokens.size() && tokens[at].is_delim('/')) {
            ++at;
            if (at >= tokens.size()
                || !css_length::parse_css_length(line_height, tokens[at],
                    css_length::length_kind_length | css_length::length_kind_percentage
                        | css_length::length_kind_number,
                    normal_word)) {
                return;
            }
            ++at;
        }
        if (at < tokens.size()) {
            auto names = parse_font_family(tokens.subspan(at));
            if (!names) {
                return;
            }
            family = std::move(*names);
        }
    }
    add_property(builtin_property("font-style"), declared(PropertyValue::Enum { font_style }, important));
    add_property(builtin_property("font-variant"), declared(PropertyValue::Enum { font_variant }, important));
    // The shorthand has no numeric keywords, so it resets them with the same empty text that
    // `parse_font_variant_numeric` gives for `normal`.
    add_property(builtin_property("font-variant-numeric"), declared(std::string(), important));
    add_property(builtin_property("font-weight"), declared(std::move(weight), important));
    add_property(builtin_property("font-size"), declared(finite_length(std::move(size)), important));
    add_property(builtin_property("line-height"), declared(finite_length(std::move(line_height)), important));
    add_property(builtin_property("font-family"), declared(std::move(family), important));
}

}
