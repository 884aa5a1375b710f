/*
 * Answers what an svg's stored picture depends on. One half hashes what an element contributes
 * itself, from its text, matched rules, tag and attributes; the other half finds references to
 * paints and effects elsewhere, by id. svg_paint_is_static joins the two for a single element,
 * testing for outside dependencies before it folds the content hash into a running one. The hashes
 * are chained FNV-1a steps, so the order in which bytes and elements are folded is part of the
 * result.
 */
#include "brindle/el_svg/svg_paint_cache.h"

#include <algorithm>

#include "brindle/css/css_token.h"
#include "brindle/css/selector.h"
#include "brindle/element/element_property_resolution.h"
#include "brindle/element/svg_gradient_refs.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/stylesheet/style_sheet.h"

namespace brindle::el_svg {

namespace {

constexpr std::uint32_t property_fill = string_id::builtin_id("fill");
constexpr std::uint32_t property_stroke = string_id::builtin_id("stroke");

constexpr std::string_view effect_attributes[]
    = { "fill", "stroke", "style", "mask", "clip-path", "filter", "marker-start", "marker-mid", "marker-end" };

void hash_bytes(std::uint64_t& hash, std::string_view bytes)
{
    // The cast keeps bytes above 127 in the range 128 to 255; a signed char would be widened to a
    // 64-bit value with its high bits set and give another hash.
    for (char c : bytes) {
        hash = svg_hash_fold(hash, static_cast<unsigned char>(c));
    }
}

void hash_byte(std::uint64_t& hash, std::uint8_t byte) { hash = svg_hash_fold(hash, byte); }

// The declared value of `property` when it is held as raw component values.
css::CssTokenList const* declared_tokens(element::ElementRecord const& record, std::uint32_t property)
{
    auto const* declaration = record.element_fields().style->find_property(property);
    // Null stands for two cases: the property is not declared, or its value is held in another
    // form than tokens.
    return declaration ? declaration->value.get_if<css::CssTokenList>() : nullptr;
}

// A rule's 64-bit key: FNV-1a over what it applies, its selector's order and specificity
// and its declarations (property, importance, value bytes): the same in every run, and new
// when an edited sheet gives the rule other declarations.
std::uint64_t rule_key(css::Selector const* rule)
{
    // A missing rule keeps the bare start value as its key.
    std::uint64_t key = svg_hash_start;
    if (!rule) {
        return key;
    }
    auto number = [&](std::uint32_t value) {
        // Shifting fixes the byte order, lowest byte first, whatever the machine's own order is.
        for (int b = 0; b < 4; ++b) {
            hash_byte(key, static_cast<std::uint8_t>(value >> (8 * b)));
        }
    };
    number(static_cast<std::uint32_t>(rule->order));
    number(static_cast<std::uint32_t>(rule->specificity.leading));
    number(static_cast<std::uint32_t>(rule->specificity.ids));
    number(static_cast<std::uint32_t>(rule->specificity.classes));
    number(static_cast<std::uint32_t>(rule->specificity.types));
    if (rule->style) {
        // The 64-bit hash goes in as two halves, the low one first, because `number` takes 32
        // bits.
        auto const written = rule->style->written_hash;
        number(static_cast<std::uint32_t>(written));
        number(static_cast<std::uint32_t>(written >> 32));
    }
    return key;
}

bool lower_contains(std::string_view text, std::string_view needle)
{
    // The needles used here, "url(" and "var(", are four characters long, so a shorter text cannot
    // match and need not be copied into lower case. `needle` must itself be lower case.
    return text.size() >= 4 && css::ascii_lowercase(text).find(needle) != std::string::npos;
}

}

std::uint64_t element_content_hash(document::Document const& document, ElementId id)
{
    element::ElementRecord const& record = document.element(id);
    std::uint64_t hash = svg_hash_start;
    if (record.kind == element::kind_text || record.kind == element::kind_space) {
        std::string text;
        // Text is gathered for text and space records; other records start with their rules.
        document.collect_text(id, text);
        hash_bytes(hash, text);
    }
    std::size_t const rules = std::min<std::size_t>(record.element_fields().matched_rules.size(), 256);
    for (std::size_t i = 0; i < rules; ++i) {
        std::uint64_t const key = rule_key(record.element_fields().matched_rules[i].rule);
        for (int b = 0; b < 8; ++b) {
            hash_byte(hash, static_cast<std::uint8_t>(key >> (8 * b)));
        }
        // The flag is part of the hash, so a rule that starts or stops applying changes it even
        // when the list of rules stays the same.
        hash_byte(hash, record.element_fields().matched_rules[i].applied);
    }
    // Kinds past kind_after end here, with neither tag nor attributes in their hash.
    if (record.kind > element::kind_after) {
        return hash;
    }
    hash_bytes(hash, std::to_string(static_cast<std::int32_t>(record.tag)));
    for (auto const& [name, value] : record.element_fields().attributes) {
        // The byte 0xFF does not occur in UTF-8 text, so it marks where names and values end.
        // Without it, name "ab" with value "c" would hash like name "a" with value "bc".
        hash_byte(hash, 0xFF);
        hash_bytes(hash, name);
        hash_byte(hash, 0xFF);
        hash_bytes(hash, value);
    }
    hash_byte(hash, 0xFF);
    return hash;
}

bool svg_paint_is_static(document::Document const& document, std::uint64_t& hash, ElementId id)
{
    element::ElementRecord const& record = document.element(id);
    if (element::is_html_kind(record.kind)) {
        for (std::string_view name : effect_attributes) {
            auto found = record.element_fields().attributes.find(name);
            if (found != record.element_fields().attributes.end() && lower_contains(found->second, "url(")) {
                return false;
            }
        }
        for (std::uint32_t property : { property_fill, property_stroke }) {
            if (auto const* tokens = declared_tokens(record, property)) {
                // A var() can take its value from an ancestor and a url fragment names another
                // element, so the element's own hash would miss a change in either.
                if (css::tokens_contain_var(*tokens) || !element::first_url_fragment(*tokens).empty()) {
                    return false;
                }
            }
        }
        for (std::string_view name : { std::string_view("fill"), std::string_view("stroke") }) {
            auto found = record.element_fields().attributes.find(name);
            if (found != record.element_fields().attributes.end() && lower_contains(found->second, "var(")) {
                return false;
            }
        }
    }
    // The element enters the running hash as one 64-bit step, which makes the result depend on the
    // order of the calls.
    hash = svg_hash_fold(hash, element_content_hash(document, id));
    return true;
}

void svg_paint_references(
    document::Document const& document, string_id::StringIdTable& names, ElementId id, std::vector<std::string>& out)
{
    element::ElementRecord const& record = document.element(id);
    if (record.kind > element::kind_after) {
        return;
    }
    element::PropertyResolutionContext const context { names, nullptr, {} };
    for (std::uint32_t property : { property_fill, property_stroke }) {
        std::string fragment;
        // A declared value held as tokens takes precedence: the attribute is not looked at then,
        // even when the tokens hold no url.
        if (auto const* tokens = declared_tokens(record, property)) {
            fragment = element::first_url_fragment(*tokens);
        } else if (auto found = record.element_fields().attributes.find(property == property_fill ? "fill" : "stroke");
                   found != record.element_fields().attributes.end() && found->second.find('(') != std::string::npos) {
            // Attributes without "(", such as a plain colour name, skip this resolution, as they
            // can hold neither url( nor var(. Resolving first also finds a url that comes in
            // through a var().
            fragment = element::first_url_fragment(element::ElementProperties::resolve_property_tokens(
                document.elements, context, {}, id, property, false));
        }
        if (!fragment.empty()) {
            out.push_back(std::move(fragment));
        }
    }
}

void svg_url_references(std::string_view text, std::vector<std::string>& out)
{
    std::size_t at = text.find("url(");
    while (at != std::string_view::npos) {
        std::size_t const hash = text.find('#', at);
        std::size_t const close = text.find(')', at);
        if (close == std::string_view::npos || hash == std::string_view::npos || close < hash) {
            return;
        }
        std::string_view reference = text.substr(hash + 1, close - hash - 1);
        // For url("#a") the text between "#" and ")" is a followed by a quote; trimming leaves the
        // bare id a.
        while (!reference.empty() && (reference.back() == ' ' || reference.back() == '"' || reference.back() == '\'')) {
            reference.remove_suffix(1);
        }
        out.emplace_back(reference);
        // Fewer than four characters cannot hold another "url(". `close` is a valid index, so the
        // subtraction does not go below 0.
        if (text.size() - (close + 1) < 4) {
            return;
        }
        at = text.find("url(", close + 1);
    }
}

}
