#include <algorithm>
#include <array>
#include <limits>

#include "base/check.h"
#include "base/text_bytes.h"
#include "base/utf8.h"
#include "brindle/css/css_token.h"
#include "brindle/css/text_utilities.h"
#include "brindle/document/detail/style_application_common.h"
#include "brindle/document/document.h"
#include "brindle/document/selector_matching.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::document {

using namespace element;
using css::Selector;
using string_id::builtin_id;
using style::PropertyDeclaration;
using style::PropertyValue;

using detail::property_counter_increment;
using detail::property_counter_reset;
using detail::resets_or_increments_counters;

namespace {

constexpr std::uint32_t property_content = builtin_id("content");
constexpr std::size_t counter_pair_limit = 16;

using base::before_nul;

// The typed declarations of a parsed block.
void merge_parsed(style::Style& target, style::Style& parsed)
{
    for (auto& [property, declaration] : parsed.properties) {
        target.add_property(property, std::move(declaration));
    }
}

// The text of a "content" value: a string value, or the value's tokens joined by spaces.
std::optional<std::string> content_text(PropertyDeclaration const* declaration)
{
    if (!declaration) {
        return std::nullopt;
    }
    if (auto const* text = declaration->value.get_if<std::string>()) {
        return *text;
    }
    if (auto const* tokens = declaration->value.get_if<css::CssTokenList>()) {
        return css::serialize_css_tokens(*tokens, -1, css::Spaced::Yes);
    }
    return std::nullopt;
}

// The texts of a counter list: a string-list value, or one text per component value.
std::optional<std::vector<std::string>> counter_texts(PropertyDeclaration const* declaration)
{
    if (!declaration) {
        return std::nullopt;
    }
    if (auto const* texts = declaration->value.get_if<std::vector<std::string>>()) {
        return *texts;
    }
    if (auto const* tokens = declaration->value.get_if<css::CssTokenList>()) {
        std::vector<std::string> texts;
        for (css::CssToken const& token : *tokens) {
            texts.push_back(token.to_text());
        }
        return texts;
    }
    return std::nullopt;
}

// Assigns `from` to `into`, a value of the same kind.
template<typename T> void assign_same_kind(T& into, T const& from) { into = from; }
// The calc() trees of lengths are shared and never changed: over a length of the same
// tree (mostly none) the other fields are copied, and the pointer left as it is; its
// assignment went out of line to count the tree's holders.
void assign_same_kind(css_length::CssLength& into, css_length::CssLength const& from)
{
    // Every field by name: a length with another field fails to build here.
    auto const& [calc, unit, value, predefined] = from;
    if (into.calc != calc) {
        into = from;
        return;
    }
    into.unit = unit;
    into.value = value;
    into.predefined = predefined;
}

// Assigns the alternative `index` of `value` to `held` where `held` holds the same kind or
// none (a new entry): true then, else false with `held` untouched.
template<std::size_t index> bool assign_alternative(style::PropertyValue& held, style::PropertyValue const& value)
{
    auto const& from = *std::get_if<index>(&value.value());
    if (auto* same = std::get_if<index>(&held.value())) {
        assign_same_kind(*same, from);
        return true;
    }
    if (held.tag() == style::PropertyValue::Tag::Empty) {
        held.value().template emplace<index>(from);
        return true;
    }
    return false;
}

// Assigns `value` to `held` where it is a keyword, a colour or a length (most of a sheet's
// values) and `held` holds the same kind or none: true then, else false with `held`
// untouched.
// OPTIMIZATION: as the alternative itself, a few stores: the variant's assignment went
// through its table of assignments, a call each.
bool assign_plain_value(style::PropertyValue& held, style::PropertyValue const& value)
{
    using Tag = style::PropertyValue::Tag;
    switch (value.tag()) {
    case Tag::Enum:
        return assign_alternative<static_cast<std::size_t>(Tag::Enum)>(held, value);
    case Tag::Length:
        return assign_alternative<static_cast<std::size_t>(Tag::Length)>(held, value);
    case Tag::Color:
        return assign_alternative<static_cast<std::size_t>(Tag::Color)>(held, value);
    default:
        return false;
    }
}

// What `Style::add_property` of every declaration of `declarations` in turn does to
// `target`, each stored one then taking the order `base + its own order`, done as one
// merge of the two lists (both ascend by property id). False, with `target` untouched,
// where it does not apply: while the target logs, or when an order could pass the largest
// value of the counter (where `add_property` stops counting).
// OPTIMIZATION: rules are applied to every element they match; one lookup and one shift
// of the stored declarations per declaration cost more than the merge.
// The most declarations of one rule that are merged in one pass.
constexpr std::size_t merge_limit = 64;

bool merge_declarations(style::Style& target, style::Style const& declarations)
{
    auto& stored = target.properties;
    auto const& incoming = declarations.properties;
    if (target.declaration_log || incoming.empty()
        || std::int64_t(target.order_counter) + std::int64_t(incoming.size()) >= INT32_MAX) {
        return false;
    }
    std::int64_t base = target.order_counter;
    for (auto const& entry : incoming) {
        if (base + std::int64_t(entry.second.order) > INT32_MAX) {
            return false;
        }
    }
    if (incoming.size() > merge_limit) {
        return false;
    }
    // Where each incoming declaration goes among the stored ones, and whether one is
    // stored under its property; `add_property` keeps an important stored declaration
    // against one that is not.
    std::array<std::uint32_t, merge_limit> positions;
    std::array<std::uint8_t, merge_limit> found;
    std::size_t added = 0;
    std::int32_t taken = 0;
    {
        std::size_t at = 0;
        for (std::size_t j = 0; j < incoming.size(); ++j) {
            auto const& [property, declaration] = incoming[j];
            // Both lists ascend: a forward scan meets every stored entry once.
            while (at < stored.size() && stored[at].first < property) {
                ++at;
            }
            positions[j] = static_cast<std::uint32_t>(at);
            found[j] = at < stored.size() && stored[at].first == property ? 1 : 0;
            if (!found[j]) {
                ++added;
                ++taken;
            } else if (!stored[at].second.important || declaration.important) {
                ++taken;
            }
        }
    }
    // A copy of the value, assigned in place: `clone` is a copy. Token lists keep the
    // allocator of a copy made anew.
    auto store = [](PropertyDeclaration& held, PropertyDeclaration const& declaration, std::uint32_t order) {
        if (!assign_plain_value(held.value, declaration.value)) {
            if (declaration.value.tag() == style::PropertyValue::Tag::Tokens
                || held.value.tag() == style::PropertyValue::Tag::Tokens) {
                held.value = declaration.value.clone();
            } else {
                held.value = declaration.value;
            }
        }
        held.order = order;
        held.important = declaration.important;
        held.has_var = declaration.has_var;
    };
    // The rule's own mark, once: it errs towards set where an important declaration held
    // refuses one that reads the ancestors.
    target.ancestor_values |= declarations.ancestor_values;
    std::size_t old_size = stored.size();
    stored.resize(old_size + added);
    // From the back, so that every stored entry after the first new one moves once;
    // `write - read` is the number of new entries still to place.
    std::size_t read = old_size;
    std::size_t write = stored.size();
    for (std::size_t j = incoming.size(); j > 0; --j) {
        auto const& [property, declaration] = incoming[j - 1];
        auto order = static_cast<std::uint32_t>(base + std::int64_t(declaration.order));
        std::size_t stop = positions[j - 1] + found[j - 1];
        if (write == read) {
            // Nothing is left to insert: the entries below stay where they are.
            read = stop;
            write = stop;
        }
        while (read > stop) {
            --read;
            --write;
            stored[write] = std::move(stored[read]);
        }
        if (found[j - 1]) {
            --read;
            --write;
            if (write != read) {
                stored[write] = std::move(stored[read]);
            }
            auto& held = stored[write].second;
            if (!held.important || declaration.important) {
                store(held, declaration, order);
            }
        } else {
            --write;
            stored[write].first = property;
            store(stored[write].second, declaration, order);
        }
    }
    target.order_counter += taken;
    return true;
}

// C atoi over a byte text, saturating at the limits of a signed 32-bit integer.
std::int32_t atoi_saturating(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

std::int32_t add_saturating(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(a) + b, INT32_MIN, INT32_MAX));
}

std::vector<std::pair<std::uint32_t, std::int32_t>> parse_counter_list(
    std::span<std::string const> texts, string_id::StringIdTable& names, std::int32_t default_value)
{
    std::vector<std::pair<std::uint32_t, std::int32_t>> pairs;
    auto is_value = [](std::string_view text) {
        return text.empty() || std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    for (std::size_t i = 0; i < texts.size() && pairs.size() < counter_pair_limit; ++i) {
        std::uint32_t name = names.intern(texts[i]);
        std::int32_t value = default_value;
        if (i + 1 < texts.size() && is_value(texts[i + 1])) {
            value = atoi_saturating(before_nul(texts[i + 1]));
            ++i;
        }
        pairs.emplace_back(name, value);
    }
    return pairs;
}

// The character of the hex digits after a backslash (an optional 0x first); nothing for
// a surrogate, a code point past U+10FFFF or U+0000.
std::string hex_escape_to_text(std::string_view bytes)
{
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    if (bytes.size() >= 3 && bytes[0] == '0' && (bytes[1] == 'x' || bytes[1] == 'X') && is_hex(bytes[2])) {
        bytes.remove_prefix(2);
    }
    std::uint64_t value = 0;
    for (char c : bytes) {
        if (!is_hex(c)) {
            break;
        }
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = std::min<std::uint64_t>(value * 16 + std::uint64_t(digit), 0x110000);
    }
    std::string out;
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return out;
    }
    base::append_utf8(out, static_cast<char32_t>(value));
    return out;
}

std::string trim(std::string_view text, std::string_view set)
{
    std::size_t start = text.find_first_not_of(set);
    if (start == std::string_view::npos) {
        return {};
    }
    std::size_t end = text.find_last_not_of(set);
    return std::string(text.substr(start, end - start + 1));
}

constexpr std::string_view css_space = " \n\r\t\f";

}

bool style_feeds_counters(style::Style const& style)
{
    if (style.find_property(property_counter_reset) || style.find_property(property_counter_increment)) {
        return true;
    }
    auto content = content_text(style.find_property(property_content));
    return content && content->find("counter") != std::string::npos;
}

string_id::DocumentNames& Document::document_names(EngineContext& context)
{
    if (!sheet_names) {
        sheet_names = std::make_unique<string_id::DocumentNames>(*context.names);
    }
    return *sheet_names;
}

void Document::apply_hints(EngineContext& context, ElementId id, std::size_t first, std::size_t end)
{
    if (first >= end) {
        return;
    }
    std::vector<PresentationalHint> hints(
        elements[id].element_fields().presentational_hints.begin() + std::ptrdiff_t(first),
        elements[id].element_fields().presentational_hints.begin() + std::ptrdiff_t(end));
    string_id::DocumentNames& names = document_names(context);
    for (PresentationalHint& hint : hints) {
        css::CssTokenList tokens;
        if (auto* list = std::get_if<std::vector<css::CssToken>>(&hint.value)) {
            for (css::CssToken& token : *list) {
                tokens.push_back(std::move(token));
            }
        } else {
            tokens = css::parse_css_text(
                std::get<std::string>(hint.value), css::parse_component_values | css::parse_without_whitespace);
        }
        style::Style parsed;
        style::parse_css_declarations(parsed, names, hint.property, std::move(tokens), hint.base_url,
            hint.important != 0, hint.with_container ? &context.container : nullptr);
        merge_parsed(elements[id].edit_element_fields().style.edit(), parsed);
    }
    if (declared_style_memo) {
        declared_style_memo->forget(id);
    }
}

void Document::apply_rule(string_id::StringIdTable& names, ElementId id, style::Style const& declarations)
{
    apply_rule_to(names, id, elements[id].edit_element_fields().style.edit(), declarations);
}

void Document::apply_rule_to(
    string_id::StringIdTable& names, ElementId id, style::Style& target, style::Style const& declarations)
{
    if (declared_style_memo) {
        declared_style_memo->forget(id);
    }
    // The counter step compares the incoming increment with the one held before the merge.
    bool new_increment = false;
    if (resets_or_increments_counters(declarations)) {
        auto incoming = counter_texts(declarations.find_property(property_counter_increment));
        new_increment = incoming && incoming != counter_texts(target.find_property(property_counter_increment));
    }

    std::int64_t base = target.order_counter;
    if (!merge_declarations(target, declarations)) {
        for (auto const& [property, declaration] : declarations.properties) {
            std::int32_t before = target.order_counter;
            target.add_property(property,
                PropertyDeclaration { declaration.value.clone(), 0, declaration.important, declaration.has_var });
            if (target.order_counter != before) {
                auto order = base + std::int64_t(declaration.order);
                BASE_CHECK(order <= INT32_MAX);
                auto* stored = const_cast<PropertyDeclaration*>(target.find_property(property));
                stored->order = static_cast<std::uint32_t>(order);
            }
        }
    }
    std::int64_t end = base + declarations.order_counter;
    BASE_CHECK(end <= INT32_MAX);
    target.order_counter = std::max(target.order_counter, static_cast<std::int32_t>(end));
    // Neither counter property held: no counter step below does anything (an incoming
    // increment would be held now).
    if (!resets_or_increments_counters(target)) {
        return;
    }

    // A refresh never moves a counter: counters are what one pass from empty maps gave,
    // so a refresh that meets them builds them again afterwards (`finish_refresh`).
    if (refresh_depth > 0 && !replaying_counters) {
        if (target.find_property(property_counter_reset) || target.find_property(property_counter_increment)) {
            counters_met = 1;
        }
        return;
    }
    if (auto reset = counter_texts(target.find_property(property_counter_reset))) {
        for (auto [name, value] : parse_counter_list(*reset, names, 0)) {
            elements[id].edit_element_fields().counters[name] = value;
        }
        return;
    }
    if (!new_increment || elements[id].element_fields().counter_increment_passes > 1) {
        return;
    }
    auto increment = counter_texts(target.find_property(property_counter_increment));
    if (!increment) {
        return;
    }
    ++elements[id].edit_element_fields().counter_increment_passes;
    for (auto [name, value] : parse_counter_list(*increment, names, 1)) {
        if (auto scope = find_counter_scope(id, name)) {
            auto& held = elements[*scope].edit_element_fields().counters[name];
            held = add_saturating(held, value);
        } else {
            elements[id].edit_element_fields().counters[name] = value;
        }
    }
}

void Document::apply_rule_to_generated_child(EngineContext& context, ElementId id, style::Style const& declarations)
{
    auto* state = std::get_if<GeneratedContentState>(&elements[id].element_fields().replaced_state);
    if (elements[id].element_fields().style->properties.empty()) {
        GeneratedContentState fresh;
        if (state) {
            fresh.generated_children = state->generated_children;
            fresh.generated_bytes = state->generated_bytes;
        }
        elements[id].edit_element_fields().replaced_state = fresh;
    }
    apply_rule(*context.names, id, declarations);

    std::optional<std::string> content = content_text(declarations.find_property(property_content));
    if (!content) {
        return;
    }
    GeneratedContentState old;
    if (auto* held = std::get_if<GeneratedContentState>(&elements[id].element_fields().replaced_state)) {
        old = *held;
        if (old.content_applications >= content_applications_limit) {
            return;
        }
    }
    if (content->empty()) {
        return;
    }
    if (refresh_depth > 0 && !replaying_counters && content->find("counter") != std::string::npos) {
        counters_met = 1;
    }
    elements[id].edit_element_fields().replaced_state = GeneratedContentState { old.content_applications + 1, 0, 0 };
    std::vector<ElementId> old_children = elements[id].children.to_vector();
    elements[id].children.clear();

    if (*content == "open-quote" || *content == "close-quote") {
        add_quote(context, id, *content == "open-quote");
    } else if (*content != "none" && *content != "normal" && *content != "no-open-quote"
        && *content != "no-close-quote") {
        css::CssTokenList values
            = css::parse_css_text(*content, css::parse_component_values | css::parse_without_whitespace);
        for (css::CssToken const& value : values) {
            if (content_limit_reached) {
                break;
            }
            if (value.kind == css::kind_ident) {
                std::string word = css::ascii_lowercase(std::string_view(value.text));
                if (word == "open-quote" || word == "close-quote") {
                    add_quote(context, id, word == "open-quote");
                }
            } else if (value.kind == css::kind_string) {
                add_content_text(context.container, id, std::string_view(value.text), false);
            } else if (auto url = value.url_text()) {
                if (url->empty()) {
                    continue;
                }
                ElementId image = create_element(kind_image);
                Element::set_attribute(elements, *context.names, image, quirks_mode, "src", *url);
                Element::set_attribute(elements, *context.names, image, quirks_mode, "style", "display:inline-block");
                Element::set_tag_name(elements, *context.names, image, "img");
                if (append_generated_child(context.container, id, image, url->size())) {
                    apply_presentational_attributes(context, image);
                    apply_pending_declarations(context);
                    if (refresh_depth > 0) {
                        // No sheet pass reaches it: the refresh offers it the sheets.
                        made_content.push_back({ image, made_by_unknown });
                    }
                }
            } else if (value.kind == css::kind_function) {
                std::string name = css::ascii_lowercase(std::string_view(value.text));
                std::string arguments = css::serialize_css_tokens(value.children);
                if (name == "counters") {
                    auto pieces = css::trim_each(css::split_string(arguments, ",", '"'));
                    add_content_text(context.container, id, counters_text(*context.names, id, pieces), true);
                } else if (name == "counter") {
                    add_content_text(context.container, id, counter_text(*context.names, id, arguments), true);
                } else if (name == "attr") {
                    std::string attribute = css::ascii_lowercase(trim(arguments, css_space));
                    if (auto parent = elements[id].parent) {
                        auto value_text = Element::get_attribute(elements, *parent, before_nul(attribute));
                        if (value_text) {
                            add_content_text(context.container, id, std::string(*value_text), false);
                        }
                    }
                }
            }
        }
    }

    auto& now = std::get<GeneratedContentState>(elements[id].edit_element_fields().replaced_state);
    if (!elements[id].children.empty()) {
        content_children_total
            -= std::min<std::uint32_t>(content_children_total, std::uint32_t(old.generated_children));
        content_bytes_total -= std::min(content_bytes_total, old.generated_bytes);
        for (ElementId child : old_children) {
            if (elements[child].parent == id) {
                elements[child].parent.reset();
                forget_generated_content(child);
            }
            note_recycle_candidate(child);
        }
    } else {
        elements[id].children = std::move(old_children);
        now.generated_children = old.generated_children;
        now.generated_bytes = old.generated_bytes;
    }
}

bool Document::append_generated_child(
    DocumentContainer& container, ElementId parent, ElementId child, std::uint64_t cost)
{
    if (content_limit_reached) {
        return false;
    }
    BASE_CHECK(content_bytes_total <= content_bytes_limit);
    if (content_children_total >= content_children_limit || cost > content_child_bytes_limit
        || cost > content_bytes_limit - content_bytes_total) {
        content_limit_reached = 1;
        container.report_limit("content");
        return false;
    }
    ++content_children_total;
    content_bytes_total += cost;
    if (auto* state = std::get_if<GeneratedContentState>(&elements[parent].edit_element_fields().replaced_state)) {
        ++state->generated_children;
        state->generated_bytes += cost;
    } else {
        elements[parent].edit_element_fields().replaced_state = GeneratedContentState { 0, 1, cost };
    }
    if (auto const old = elements[child].parent; old && *old != parent) {
        note_recycle_candidate(*old);
    }
    elements[child].parent = parent;
    elements[parent].children.push_back(child);
    return true;
}

void Document::add_content_text(
    DocumentContainer& container, ElementId parent, std::string_view text, bool decode_escapes)
{
    std::string word;
    std::string escape;
    auto is_alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto flush_escape = [&] {
        if (!escape.empty()) {
            word += hex_escape_to_text(std::string_view(escape).substr(1));
            escape.clear();
        }
    };
    for (char c : text) {
        if (decode_escapes && c == '\\') {
            flush_escape();
            escape = "\\";
            continue;
        }
        if (decode_escapes && !escape.empty() && escape.size() <= 4 && is_alnum(c)) {
            escape += c;
            continue;
        }
        flush_escape();
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            if (!word.empty()) {
                ElementId record = create_element_record(word, false);
                if (!append_generated_child(container, parent, record, word.size())) {
                    return;
                }
                word.clear();
            }
            ElementId space = create_element_record(std::string_view(&c, 1), true);
            if (!append_generated_child(container, parent, space, 1)) {
                return;
            }
        } else {
            word += c;
        }
    }
    flush_escape();
    if (!word.empty()) {
        ElementId record = create_element_record(word, false);
        append_generated_child(container, parent, record, word.size());
    }
}

void Document::add_quote(EngineContext& context, ElementId generated, bool open)
{
    std::vector<std::string> quotes;
    std::optional<ElementId> at = elements[generated].parent;
    for (std::size_t steps = 0; at && steps <= elements.size(); ++steps) {
        std::string text = trim(raw_property_text(context, *at, context.names->intern("quotes")), css_space);
        if (text.empty() || text == "unset" || text == "inherit") {
            at = elements[*at].parent;
            continue;
        }
        if (text == "none") {
            return;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '"' && text[i] != '\'') {
                continue;
            }
            std::size_t close = text.find(text[i], i + 1);
            if (close == std::string::npos) {
                break;
            }
            quotes.push_back(text.substr(i + 1, close - i - 1));
            i = close;
        }
        break;
    }
    if (quotes.size() < 2) {
        quotes = { "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99" };
    }
    std::size_t level = 0;
    if (auto parent = elements[generated].parent) {
        std::optional<ElementId> up = elements[*parent].parent;
        for (std::size_t steps = 0; up && steps <= elements.size(); ++steps) {
            if (is_html_kind(elements[*up].kind) && elements[*up].tag == builtin_id("q")) {
                ++level;
            }
            up = elements[*up].parent;
        }
    }
    std::size_t pairs = quotes.size() / 2;
    std::size_t index = 2 * std::min(level, pairs - 1) + (open ? 0 : 1);
    add_content_text(context.container, generated, quotes[index], true);
}

std::string Document::raw_property_text(EngineContext& context, ElementId id, std::uint32_t property)
{
    return raw_property_text(*context.names, id, property);
}

std::string Document::raw_property_text(string_id::StringIdTable& names, ElementId id, std::uint32_t property) const
{
    ElementRecord const& record = element(id);
    if (!is_html_kind(record.kind)) {
        return {};
    }
    auto twin = names.raw_property_tables().twin_of(property);
    style::PropertyDeclaration const* declaration = nullptr;
    if (twin && *twin != string_id::empty_id) {
        declaration = record.element_fields().style->find_property(*twin);
    }
    // Until the declaration parser keeps the twins, the property's own tokens stand in.
    if (!declaration) {
        declaration = record.element_fields().style->find_property(property);
    }
    if (declaration) {
        if (auto const* tokens = declaration->value.get_if<css::CssTokenList>()) {
            return css::serialize_css_tokens(*tokens, -1, css::Spaced::Yes);
        }
    }
    return {};
}

std::string Document::counters_text(string_id::StringIdTable& names, ElementId id, std::span<std::string const> pieces)
{
    if (pieces.size() < 2) {
        return {};
    }
    std::uint32_t name = names.intern(pieces[0]);
    std::string separator = trim(pieces[1], "\"'");
    std::vector<std::int32_t> values;
    std::optional<ElementId> at = id;
    for (std::size_t steps = 0; at && steps <= elements.size(); ++steps) {
        auto found = elements[*at].element_fields().counters.find(name);
        if (found != elements[*at].element_fields().counters.end()) {
            values.push_back(found->second);
        }
        at = elements[*at].parent;
    }
    if (values.empty()) {
        elements[id].edit_element_fields().counters[name] = 0;
        return "0";
    }
    std::string text;
    for (std::size_t i = values.size(); i > 0; --i) {
        text += std::to_string(values[i - 1]);
        if (i > 1) {
            text += separator;
        }
    }
    return text;
}

std::uint8_t Document::offer_rule_to_generated_child(
    EngineContext& context, ElementId id, Selector const& rule, std::uint32_t match)
{
    if ((match & (match_before | match_after)) == 0) {
        return 0;
    }
    style::Style const& declarations = rule.style->style;
    auto content = content_text(declarations.find_property(property_content));
    bool none = content && *content == "none";
    bool create = creates_generated_child(rule);
    bool after = (match & match_after) != 0;
    std::uint8_t side = after ? 1 : 0;

    auto apply_to = [&](ElementId target) {
        std::uint8_t kind = elements[target].kind;
        if (kind == kind_before || kind == kind_after) {
            apply_rule_to_generated_child(context, target, declarations);
        } else {
            apply_rule(*context.names, target, declarations);
        }
    };
    if (std::optional<ElementId> const existing = generated_child(id, after)) {
        if (!none) {
            apply_to(*existing);
            return 1;
        }
        remove_generated_child(id, side);
        return 1;
    }
    if (create) {
        ElementId child = 0;
        auto removed = removed_generated.find({ id, side });
        if (removed != removed_generated.end() && !elements[removed->second].parent) {
            // A re-created child takes the record its removal left.
            child = removed->second;
            removed_generated.erase(removed);
            elements[child].edit_element_fields().style.clear_properties();
            if (declared_style_memo) {
                declared_style_memo->forget(child);
            }
        } else {
            child = create_element(after ? kind_after : kind_before);
        }
        elements[child].parent = id;
        auto& list = elements[id].children;
        if (after) {
            list.push_back(child);
        } else {
            list.insert(list.begin(), child);
        }
        if (refresh_depth > 0) {
            // Its own rules come from the sheets, which a refresh does not pass over.
            made_content.push_back({ child, made_by_unknown });
        }
        apply_to(child);
        return 1;
    }
    if (!none) {
        apply_to(id);
    }
    return 1;
}

bool Document::creates_generated_child(Selector const& rule)
{
    if (rule.style == nullptr) {
        return false;
    }
    auto content = content_text(rule.style->style.find_property(property_content));
    return !(content && *content == "none")
        && (rule.compound.conditions.size() >= 2
            || (rule.compound.tag != css::universal_id && rule.compound.tag != css::no_name_id));
}

void Document::remove_generated_child(ElementId parent, std::uint8_t side)
{
    std::optional<ElementId> const existing = generated_child(parent, side == 1);
    if (!existing) {
        return;
    }
    ElementId const child = *existing;
    remove_child(parent, child);
    forget_generated_content(child);
    removed_generated[{ parent, side }] = child;
}

void Document::forget_generated_content(ElementId top)
{
    std::vector<ElementId> stack { top };
    while (!stack.empty()) {
        ElementId const id = stack.back();
        stack.pop_back();
        if (auto* state = std::get_if<GeneratedContentState>(&elements[id].edit_element_fields().replaced_state)) {
            content_children_total -= std::min<std::uint32_t>(
                content_children_total, std::uint32_t(std::max(0, state->generated_children)));
            content_bytes_total -= std::min(content_bytes_total, state->generated_bytes);
            state->generated_children = 0;
            state->generated_bytes = 0;
        }
        for (ElementId child : elements[id].children) {
            if (elements[child].parent == id) {
                stack.push_back(child);
            }
        }
    }
}

void Document::drop_generated_content(ElementId id)
{
    // A content that makes nothing keeps the children an earlier entry made, so a rebuild
    // starts from none, as the creation did: else the children of a rule that no longer
    // holds would outlive it.
    if (elements[id].children.empty()) {
        return;
    }
    if (auto* state = std::get_if<GeneratedContentState>(&elements[id].edit_element_fields().replaced_state)) {
        content_children_total
            -= std::min<std::uint32_t>(content_children_total, std::uint32_t(std::max(0, state->generated_children)));
        content_bytes_total -= std::min(content_bytes_total, state->generated_bytes);
        state->generated_children = 0;
        state->generated_bytes = 0;
    }
    std::vector<ElementId> const old_children = elements[id].children.to_vector();
    elements[id].children.clear();
    for (ElementId child : old_children) {
        if (elements[child].parent == id) {
            elements[child].parent.reset();
            forget_generated_content(child);
        }
        note_recycle_candidate(child);
    }
}

void Document::take_made_content(EngineContext& context, std::size_t first, std::uint32_t sheet)
{
    for (std::size_t i = first; i < made_content.size(); ++i) {
        if (made_content[i].sheet == made_by_unknown) {
            made_content[i].sheet = sheet;
        }
    }
    if (taking_made_content) {
        return;
    }
    taking_made_content = 1;
    std::vector<OfferableRules> offerable;
    // Walked by index: building a declared style may make more (an image's own generated
    // child), taken in this same loop rather than by a deeper call.
    for (std::size_t i = 0; i < made_content.size(); ++i) {
        auto const [id, made_by] = made_content[i];
        std::uint8_t const kind = elements[id].kind;
        std::optional<ElementId> const parent = elements[id].parent;
        if (!parent || kind >= kind_script) {
            // Dropped again by a later content of the same rebuild.
            continue;
        }
        record_offers_from_sheet(context, id, made_by, offerable);
        // A generated child's own entries go in with its parent's rebuild (or the replay);
        // the replay reaches an image in document order.
        if (kind != kind_before && kind != kind_after && !replaying_counters) {
            rebuild_declared_style(context, id);
        }
    }
    made_content.clear();
    taking_made_content = 0;
}

void Document::record_offers_from_sheet(
    EngineContext& context, ElementId id, std::uint32_t first_sheet, std::vector<OfferableRules>& offerable)
{
    MatchContext const match_context = make_match_context(*this, context);
    elements[id].edit_element_fields().matched_rules.clear();
    std::uint32_t const tag = elements[id].tag;
    bool const classless = elements[id].element_fields().class_ids.empty();
    for (std::uint32_t number : { master_sheet_number, document_sheet_number, extra_sheet_number }) {
        if (number < first_sheet) {
            continue;
        }
        std::span<Selector* const> const all = sheet(number).selectors;
        // OPTIMIZATION: a refresh may make thousands of images (content: url()) under a
        // sheet of 10^5 rules: each offered only the rules its name and classes leave,
        // found once a tag, not every rule of the sheet.
        std::vector<Selector const*> const* some = nullptr;
        if (classless) {
            auto found = std::find_if(offerable.begin(), offerable.end(),
                [&](OfferableRules const& known) { return known.sheet == number && known.tag == tag; });
            if (found == offerable.end()) {
                OfferableRules made { number, tag, {} };
                for (Selector const* rule : all) {
                    auto const& conditions = rule->compound.conditions;
                    bool const by_class = !conditions.empty() && conditions[0].kind == css::SimpleSelectorKind::Class;
                    bool const named = rule->compound.tag != css::universal_id && rule->compound.tag != css::no_name_id;
                    if (!by_class && (!named || rule->compound.tag == tag)) {
                        made.rules.push_back(rule);
                    }
                }
                offerable.push_back(std::move(made));
                found = offerable.end() - 1;
            }
            some = &found->rules;
        }
        auto offer = [&](Selector const* rule) {
            if (match_offer(match_context, id, *rule, 0).recorded) {
                elements[id].edit_element_fields().matched_rules.push_back(MatchedRule { rule, 0 });
            }
        };
        if (some) {
            std::for_each(some->begin(), some->end(), offer);
        } else {
            std::for_each(all.begin(), all.end(), offer);
        }
    }
}

void Document::remove_uncreated_generated_children(EngineContext& context, ElementId id)
{
    MatchContext const match_context = make_match_context(*this, context);
    for (bool const after : { false, true }) {
        if (!generated_child(id, after)) {
            continue;
        }
        auto const& entries = elements[id].element_fields().matched_rules;
        bool const created = std::any_of(entries.begin(), entries.end(), [&](MatchedRule const& entry) {
            // A rule whose media are not in use is recorded and holds nothing.
            Selector const& rule = *entry.rule;
            if (!creates_generated_child(rule) || (rule.style->media && rule.style->media->matches == 0)) {
                return false;
            }
            std::uint32_t const match = matches_element(match_context, id, *entry.rule, true);
            return match >= match_before && (match >= match_after) == after;
        });
        if (!created) {
            remove_generated_child(id, after ? 1 : 0);
        }
    }
}

}
