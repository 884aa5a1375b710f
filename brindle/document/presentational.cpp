#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "base/check.h"
#include "brindle/css/css_token.h"
#include "brindle/css/text_utilities.h"
#include "brindle/document/document.h"
#include "brindle/document/style_pass.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/web_color/web_color.h"

namespace brindle::document {

using namespace element;
using string_id::builtin_id;

namespace {

// `builtin_id`, worked out while compiling: called for an argument, it may search the list
// of built-in names at run time, once for every element that passes.
consteval std::uint32_t fixed_id(std::string_view name) { return builtin_id(name); }

std::string_view before_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// C atoi: white space, one sign, digits; saturating. `digits` tells whether any was read.
std::int32_t read_integer(std::string_view text, bool& digits, std::size_t position = 0)
{
    while (position < text.size() && is_c_space(text[position])) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    std::int64_t value = 0;
    digits = false;
    for (; position < text.size() && is_digit(text[position]); ++position) {
        digits = true;
        value = std::min<std::int64_t>(value * 10 + (text[position] - '0'), std::int64_t(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// C strtof over the leading part of a byte text; nothing when no byte was read.
std::optional<float> read_float(std::string_view text)
{
    std::string copy(before_nul(text));
    char* end = nullptr;
    float value = std::strtof(copy.c_str(), &end);
    if (end == copy.c_str()) {
        return std::nullopt;
    }
    return value;
}

std::string float_to_text(float value, int precision)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, static_cast<double>(value));
    return buffer;
}

std::string format_general(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

enum class HtmlLength { Pixels, Percent, None };

// The numeric reading of HTML width and height attributes: digits with an optional
// fraction, "%" after them making a percentage; no sign, no leading ".".
HtmlLength parse_html_length(std::string_view text, float& value)
{
    text = before_nul(text);
    std::size_t i = 0;
    while (i < text.size()
        && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r')) {
        ++i;
    }
    if (i == text.size() || !is_digit(text[i])) {
        return HtmlLength::None;
    }
    bool digits = false;
    value = static_cast<float>(read_integer(text, digits, i));
    while (i < text.size() && is_digit(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return HtmlLength::Pixels;
    }
    if (text[i] == '.' && i + 1 < text.size() && is_digit(text[i + 1])) {
        float scale = 10;
        for (++i; i < text.size() && is_digit(text[i]); ++i) {
            value += static_cast<float>(text[i] - '0') / scale;
            scale *= 10;
        }
        if (i == text.size()) {
            return HtmlLength::Pixels;
        }
    } else if (text[i] == '.' && i + 1 == text.size()) {
        return HtmlLength::Pixels;
    }
    return text[i] == '%' ? HtmlLength::Percent : HtmlLength::Pixels;
}

void add_hint(
    Document& document, ElementRecord& record, std::uint32_t property, HintValue value, bool with_container = false)
{
    ++document.pending_declarations_made;
    record.edit_element_fields().presentational_hints.push_back(
        PresentationalHint { std::move(value), {}, property, 0, std::uint8_t(with_container ? 1 : 0) });
}

void add_number_hint(
    Document& document, ElementRecord& record, std::uint32_t property, std::int32_t kind, float value, bool number)
{
    css::CssToken token;
    token.kind = kind;
    token.number = value;
    token.non_integer = number ? 1 : 0;
    if (kind == css::kind_dimension) {
        token.text = css::CssText("px");
    }
    std::vector<css::CssToken> tokens;
    tokens.push_back(std::move(token));
    add_hint(document, record, property, std::move(tokens));
}

std::optional<std::string_view> attribute(ElementRecord const& record, std::string_view name)
{
    if (!is_html_kind(record.kind)) {
        return std::nullopt;
    }
    auto found = record.element_fields().attributes.find(name);
    if (found == record.element_fields().attributes.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

void length_hint(
    Document& document, ElementRecord& record, std::string_view name, std::uint32_t property, bool zero_left_out)
{
    auto value_text = attribute(record, name);
    if (!value_text) {
        return;
    }
    float value = 0;
    HtmlLength result = parse_html_length(*value_text, value);
    if (result == HtmlLength::None || (zero_left_out && std::fabs(value) < 0.0001f)) {
        return;
    }
    add_number_hint(document, record, property,
        result == HtmlLength::Percent ? css::kind_percentage : css::kind_dimension, value, true);
}

void text_hint(Document& document, ElementRecord& record, std::string_view name, std::uint32_t property,
    bool with_container = false)
{
    if (auto value = attribute(record, name)) {
        add_hint(document, record, property, std::string(before_nul(*value)), with_container);
    }
}

void integer_hint(Document& document, ElementRecord& record, std::string_view name, std::uint32_t property,
    std::optional<std::int32_t> fallback)
{
    auto value_text = attribute(record, name);
    if (!value_text) {
        return;
    }
    bool digits = false;
    std::int32_t value = read_integer(before_nul(*value_text), digits);
    if (!digits || value < 0) {
        if (!fallback) {
            return;
        }
        value = *fallback;
    }
    add_number_hint(document, record, property, css::kind_dimension, static_cast<float>(value), false);
}

std::string font_size_keyword(std::string_view value)
{
    bool digits = false;
    std::int32_t n = read_integer(value, digits);
    if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
        n = std::clamp(n, -7, 7) + 3;
    }
    if (n < 2) {
        return "x-small";
    }
    static constexpr std::string_view sizes[] = { "small", "medium", "large", "x-large" };
    return n > 5 ? "xx-large" : std::string(sizes[n - 2]);
}

bool has_part_prefix(std::string_view tag) { return tag.starts_with("bn-"); }

constexpr std::string_view zero_width_space = "\xE2\x80\x8B";

}

void Document::add_style_sheet_text(
    std::string_view text, std::optional<std::string_view> base_url, std::optional<std::string_view> media)
{
    text = before_nul(text);
    if (text.empty()) {
        return;
    }
    style_sources.push_back(StyleSource { std::string(text), std::string(before_nul(base_url.value_or(""))),
        std::string(before_nul(media.value_or(""))) });
}

namespace {

// The form-control parts: generic children tagged "bn-..." with fixed layout styles.
class FormControls {
public:
    FormControls(Document& document, EngineContext& context)
        : m_document(document)
        , m_context(context)
    {
    }

    void remove_parts(ElementId id)
    {
        std::vector<ElementId> children = m_document.elements[id].children.to_vector();
        for (ElementId child : children) {
            if (has_part_prefix(Element::tag_name(m_document.elements, *m_context.names, child))) {
                m_document.remove_child(id, child);
            }
        }
    }

    ElementId append_part(ElementId parent, std::string_view tag, std::string_view style, std::string_view text)
    {
        ElementId part = m_document.create_element(kind_generic);
        Element::set_tag_name(m_document.elements, *m_context.names, part, tag);
        Element::set_attribute(m_document.elements, *m_context.names, part, m_document.quirks_mode, "style", style);
        if (!text.empty()) {
            m_document.append_child(part, m_document.create_element_record(text, false));
        }
        m_document.append_child(parent, part);
        return part;
    }

    float attribute_float(ElementId id, std::string_view name, float fallback)
    {
        auto value = attribute(m_document.elements[id], name);
        if (!value || value->empty()) {
            return fallback;
        }
        auto number = read_float(*value);
        return number && std::isfinite(*number) ? *number : fallback;
    }

    void find_option_text(ElementId id, bool selected_only, std::string& text, bool& found)
    {
        for (ElementId child : m_document.elements[id].children) {
            if (found) {
                return;
            }
            ElementRecord const& record = m_document.elements[child];
            if (!is_html_kind(record.kind)) {
                continue;
            }
            if (record.tag == fixed_id("optgroup")) {
                find_option_text(child, selected_only, text, found);
            } else if (record.tag == fixed_id("option")
                && (!selected_only || record.element_fields().attributes.contains("selected"))) {
                m_document.collect_text(child, text);
                found = true;
            }
        }
    }

    void input(ElementId id)
    {
        remove_parts(id);
        ElementRecord const& record = m_document.elements[id];
        auto type_attribute = attribute(record, "type");
        std::string type = type_attribute ? css::ascii_lowercase(*type_attribute) : "text";
        FormControlState state;
        state.checked = record.element_fields().attributes.contains("checked") ? 1 : 0;
        state.input_type = type;
        if (auto const* previous = std::get_if<FormControlState>(&record.element_fields().replaced_state)) {
            state.color = previous->color;
            state.range_fraction = previous->range_fraction;
        }
        auto value = attribute(record, "value");
        std::optional<std::string> value_text = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
        if (input_type_takes_text(type)) {
            text_field(id, type, value_text);
        } else if (type == "reset" || type == "submit" || type == "button") {
            std::string label = value_text ? *value_text : type == "reset" ? "Reset" : type == "submit" ? "Submit" : "";
            append_part(id, "bn-input-text", "display:block;white-space:pre", label.empty() ? zero_width_space : label);
        } else if (type == "range") {
            float min = attribute_float(id, "min", 0);
            float max = attribute_float(id, "max", 100);
            float current = attribute_float(id, "value", min + (max - min) * 0.5f);
            float fraction = 0;
            if (max > min) {
                float f = std::min((current - min) / (max - min), 1.0f);
                fraction = f > 0 ? f : 0;
            }
            std::string position = format_general(fraction * 100) + "%";
            ElementId track = m_document.create_element(kind_generic);
            ElementId thumb = m_document.create_element(kind_generic);
            auto& names = *m_context.names;
            Element::set_tag_name(m_document.elements, names, track, "bn-range-track");
            Element::set_attribute(m_document.elements, names, track, m_document.quirks_mode, "style",
                "display:block;flex:1 1 auto;position:relative;min-width:0");
            Element::set_tag_name(m_document.elements, names, thumb, "bn-range-thumb");
            Element::set_attribute(m_document.elements, names, thumb, m_document.quirks_mode, "style",
                "display:block;position:absolute;top:0;left:" + position + ";transform:translateX(-" + position + ")");
            m_document.append_child(track, thumb);
            m_document.append_child(id, track);
            m_document.elements[track].edit_element_fields().needs_master_match = 1;
            ++m_document.pending_declarations_made;
            state.range_fraction = fraction;
        } else if (type == "color") {
            state.color = web_color::WebColor { 0, 0, 0, 255 };
            if (value_text && !value_text->empty()) {
                css::CssTokenList values
                    = css::parse_css_text(*value_text, css::parse_component_values | css::parse_without_whitespace);
                if (values.size() == 1) {
                    web_color::ColorValue color = web_color::parse_color_chain(values[0], &m_context.container);
                    if (color.is_color()) {
                        state.color = color.color;
                    }
                }
            }
        }
        m_document.elements[id].edit_element_fields().replaced_state = std::move(state);
    }

    void select(ElementId id)
    {
        remove_parts(id);
        std::string text;
        bool found = false;
        find_option_text(id, true, text, found);
        if (!found) {
            find_option_text(id, false, text, found);
        }
        std::string trimmed = css::trim_each(std::vector<std::string> { text }).front();
        append_part(id, "bn-select-value", "display:block;flex:1 1 auto;min-width:0;overflow:hidden;white-space:pre",
            trimmed.empty() ? zero_width_space : trimmed);
    }

    void textarea(ElementId id)
    {
        remove_parts(id);
        auto placeholder = attribute(m_document.elements[id], "placeholder");
        if (placeholder && !placeholder->empty() && textarea_text(m_document, m_context, id).empty()) {
            ElementId part = append_part(id, "bn-placeholder", "display:inline", std::string(*placeholder));
            m_document.elements[part].edit_element_fields().needs_master_match = 1;
            ++m_document.pending_declarations_made;
        }
    }

private:
    void text_field(ElementId id, std::string const& type, std::optional<std::string> const& value)
    {
        std::string text;
        bool placeholder_shown = false;
        if (type == "date") {
            if (auto date = read_date(value.value_or(""))) {
                text = *date;
            } else {
                text = "mm/dd/yyyy";
                placeholder_shown = true;
            }
        } else if (value && !value->empty()) {
            text = *value;
        } else if (auto placeholder = attribute(m_document.elements[id], "placeholder");
                   placeholder && !placeholder->empty()) {
            text = std::string(*placeholder);
            placeholder_shown = true;
        }
        if (type == "password" && !placeholder_shown) {
            std::string bullets;
            for (char c : text) {
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                    bullets += "\xE2\x80\xA2";
                }
            }
            text = bullets;
        }
        float size = attribute_float(id, "size", 20);
        if (!(size >= 1 && size <= 1000)) {
            size = 20;
        }
        float width = 0.636f * size + 0.182f;
        if (type == "number") {
            width -= 0.91f;
        }
        std::string style = "display:block;flex:1 1 auto;min-width:0;overflow:hidden;white-space:pre;width:"
            + float_to_text(width, 6) + "em";
        if (placeholder_shown) {
            style += ";color:#a9a9a9";
        }
        append_part(id, "bn-input-text", style, text.empty() ? zero_width_space : text);
        if (type == "number") {
            append_part(id, "bn-input-spin", "display:block;flex:none;width:10px;align-self:stretch", "");
        }
    }

    // A date of the form yyyy-mm-dd in exactly ten bytes, shown as MM/dd/yyyy.
    static std::optional<std::string> read_date(std::string_view value)
    {
        if (value.size() != 10) {
            return std::nullopt;
        }
        std::size_t position = 0;
        auto field = [&](std::size_t width) -> std::optional<std::int32_t> {
            while (position < 10 && is_c_space(value[position])) {
                ++position;
            }
            if (position >= 10) {
                return std::nullopt;
            }
            std::size_t start = position;
            bool negative = false;
            if (value[position] == '+' || value[position] == '-') {
                negative = value[position] == '-';
                ++position;
            }
            std::int32_t number = 0;
            bool digits = false;
            while (position < 10 && position - start < width && is_digit(value[position])) {
                number = number * 10 + (value[position] - '0');
                digits = true;
                ++position;
            }
            if (!digits) {
                return std::nullopt;
            }
            return negative ? -number : number;
        };
        auto dash = [&] {
            if (position < 10 && value[position] == '-') {
                ++position;
                return true;
            }
            return false;
        };
        auto year = field(4);
        if (!year || !dash()) {
            return std::nullopt;
        }
        auto month = field(2);
        if (!month || !dash()) {
            return std::nullopt;
        }
        auto day = field(2);
        if (!day || position != 10 || *year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
            return std::nullopt;
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", *month, *day, *year);
        return std::string(buffer);
    }

    Document& m_document;
    EngineContext& m_context;
};

bool inside_svg(Document const& document, string_id::StringIdTable& names, ElementId id)
{
    std::optional<ElementId> at = document.elements[id].parent;
    for (std::size_t steps = 0; at && steps <= document.elements.size(); ++steps) {
        if (css::ascii_lowercase(Element::tag_name(document.elements, names, *at)) == "svg") {
            return true;
        }
        at = document.elements[*at].parent;
    }
    return false;
}

constexpr std::uint32_t svg_tag_id = fixed_id("svg");

// Whether the pass over `record` visits its subtree itself, in its own order: an svg (whose
// descendants take font hints by their svg ancestor, and whose size hints come after them)
// and the form controls (whose parts are made once their children are visited).
bool visits_own_subtree(ElementRecord const& record)
{
    return is_html_kind(record.kind)
        && (record.tag == svg_tag_id || record.kind == kind_svg || record.kind == kind_input
            || record.kind == kind_select || record.kind == kind_textarea);
}

// Whether the pass, once at `record`, goes on to each of its children in turn: not for the
// kinds it stops at, nor for those that visit their own subtree.
bool passes_to_children(ElementRecord const& record)
{
    switch (record.kind) {
    case kind_base:
    case kind_image:
    case kind_link:
    case kind_title:
        return false;
    default:
        return is_html_kind(record.kind) && !visits_own_subtree(record);
    }
}

// The attributes that the pass over an element of `kind` reads hints from.
std::span<std::string_view const> hint_attributes(std::uint8_t kind)
{
    static constexpr std::string_view block[] = { "align" };
    static constexpr std::string_view font[] = { "color", "face", "size" };
    static constexpr std::string_view table[] = { "width", "height", "cellspacing", "border", "bgcolor" };
    static constexpr std::string_view cell[] = { "width", "height", "background", "bgcolor", "align", "valign" };
    static constexpr std::string_view row[] = { "height", "align", "valign", "bgcolor" };
    switch (kind) {
    case kind_division:
    case kind_paragraph:
        return block;
    case kind_font:
        return font;
    case kind_table:
        return table;
    case kind_table_cell:
        return cell;
    case kind_table_row:
        return row;
    default:
        return {};
    }
}

// Whether the pass over `record` does anything beside going on to its children.
bool acts_alone(ElementRecord const& record)
{
    switch (record.kind) {
    case kind_base:
    case kind_image:
    case kind_link:
    case kind_title:
    case kind_style:
        return true;
    default:
        break;
    }
    if (visits_own_subtree(record)) {
        return true;
    }
    std::span<std::string_view const> const names = hint_attributes(record.kind);
    if (names.empty()) {
        return false;
    }
    // An element has an attribute or two: each is looked for among the names, most of them
    // passed by their length.
    for (auto const& entry : record.element_fields().attributes) {
        if (std::find(names.begin(), names.end(), std::string_view(entry.first)) != names.end()) {
            return true;
        }
    }
    return false;
}

// Keeps of `noted` (in the build's order) those that the pass from `root` visits; false,
// with `noted` left as it may be, when a parent's id is not below its child's (the tree is
// not the one a build of an empty document made).
// An element is visited when it is the root, or when its parent is and goes on to its
// children. The ancestors already decided are held as a path of rising ids: as the elements
// come in the build's order, an ancestor left off the path is no ancestor of a later one
// (its subtree is one stretch of ids before them), so each element is decided once.
bool keep_visited(Document const& document, ElementId root, std::vector<ElementId>& noted)
{
    struct Decided {
        ElementId id;
        bool goes_on;
    };
    std::vector<Decided> path;
    std::vector<ElementId> chain;
    std::size_t kept = 0;
    for (ElementId const id : noted) {
        // Up from `id` to the first ancestor decided, to the root, or to a record no parent
        // holds (left out of the tree): whether the highest undecided one is visited.
        chain.clear();
        bool visited = id == root;
        ElementId below = id;
        for (std::optional<ElementId> at = visited ? std::nullopt : document.elements[id].parent; at;
             at = document.elements[*at].parent) {
            if (*at >= below) {
                return false;
            }
            while (!path.empty() && path.back().id > *at) {
                path.pop_back();
            }
            if (!path.empty() && path.back().id == *at) {
                visited = path.back().goes_on;
                break;
            }
            chain.push_back(*at);
            if (*at == root) {
                visited = true;
                break;
            }
            below = *at;
        }
        for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
            visited = visited && passes_to_children(document.elements[*step]);
            path.push_back(Decided { *step, visited });
        }
        if (visited) {
            noted[kept++] = id;
        }
    }
    noted.resize(kept);
    return true;
}

}

void Document::apply_presentational_attributes(EngineContext& context, ElementId id, HintSubtree subtree)
{
    auto& names = *context.names;
    auto descend = [&] {
        // SVG font hints, then the children as they are now (parts made meanwhile are not
        // visited).
        // OPTIMIZATION: a tag id is the id of the lower-cased name (`Element::set_tag_name`),
        // so "svg" is known by its id, and the name is read only once an svg record exists: a
        // page passes here once an element.
        constexpr std::uint32_t svg_tag = builtin_id("svg");
        std::uint32_t const tag_id = element(id).tag;
        auto svg_text_tag = [&] {
            std::string tag = css::ascii_lowercase(*names.name_of(tag_id));
            return tag == "a" || tag == "g" || tag == "text" || tag == "tspan" || tag == "textpath";
        };
        // The ancestor walk only for the tags it decides, and only once an svg record exists.
        if (tag_id == svg_tag || (has_svg && svg_text_tag() && inside_svg(*this, names, id))) {
            for (std::string_view name : { "font-family", "font-weight", "font-style", "font-size" }) {
                auto value = attribute(elements[id], name);
                if (!value) {
                    continue;
                }
                std::string text(*value);
                if (name == "font-size"
                    && std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || c == '.'; })) {
                    text += "px";
                }
                add_hint(*this, elements[id], names.intern(name), std::string(before_nul(text)), true);
            }
        }
        if (subtree == HintSubtree::Skip) {
            return;
        }
        // OPTIMIZATION: the children are read where they are stored, not copied first. A
        // visit changes no child list but those of its own element (form-control parts, made
        // after that element's own children were visited) and of the records it makes, so the
        // first `count` entries stand while they are visited; parts appended meanwhile come
        // after them.
        std::size_t const count = elements[id].children.size();
        ElementId const* children = elements[id].children.data();
        ElementRecord const* records = elements.data();
        bool const marks = !fresh_text_marks.empty();
        for (std::size_t i = 0; i < count; ++i) {
            // OPTIMIZATION: the build's words and spaces by their marks, a text's run at
            // once, without reading their records.
            ElementId const child = children[i];
            if (marks && fresh_text_marks.marked(child)) {
                i = fresh_text_marks.skip_marked_children_as_built(std::span<ElementId const>(children, count), i) - 1;
                continue;
            }
            // OPTIMIZATION: a word, space, comment or CDATA record holds no hints and would
            // return at once; a page has a record per word.
            if (is_text_kind(records[child].kind)) {
                continue;
            }
            apply_presentational_attributes(context, child, HintSubtree::Visit);
            // The visit may have made records: the arena and the list may have moved.
            BASE_CHECK(elements[id].children.size() >= count);
            children = elements[id].children.data();
            records = elements.data();
        }
    };
    ElementRecord& record = element(id);
    switch (record.kind) {
    case kind_base: {
        auto href = attribute(record, "href");
        context.container.note_base_href(href);
        return;
    }
    case kind_division:
    case kind_paragraph:
        text_hint(*this, record, "align", fixed_id("text-align"));
        descend();
        return;
    case kind_font:
        text_hint(*this, record, "color", fixed_id("color"), true);
        text_hint(*this, record, "face", fixed_id("font-family"));
        if (auto size = attribute(record, "size")) {
            add_hint(*this, record, fixed_id("font-size"), font_size_keyword(*size));
        }
        descend();
        return;
    case kind_image: {
        auto source = attribute(record, "src");
        record.edit_element_fields().replaced_state = ImageSource { 0, std::string(source.value_or("")) };
        length_hint(*this, record, "width", fixed_id("width"), false);
        length_hint(*this, record, "height", fixed_id("height"), false);
        return;
    }
    case kind_link: {
        auto rel = attribute(record, "rel");
        auto href = attribute(record, "href");
        if (rel && *rel == "stylesheet" && href && !href->empty()) {
            std::string base_url;
            std::string text = context.container.fetch_style_sheet(*href, base_url);
            if (!text.empty()) {
                auto media = attribute(element(id), "media");
                add_style_sheet_text(text, base_url, media ? std::optional<std::string>(*media) : std::nullopt);
                return;
            }
        }
        context.container.note_link(id);
        return;
    }
    case kind_table:
        length_hint(*this, record, "width", fixed_id("width"), true);
        length_hint(*this, record, "height", fixed_id("height"), false);
        integer_hint(*this, record, "cellspacing", fixed_id("border-spacing"), std::nullopt);
        integer_hint(*this, record, "border", fixed_id("border-width"), 1);
        text_hint(*this, record, "bgcolor", fixed_id("background-color"), true);
        descend();
        return;
    case kind_table_cell:
        length_hint(*this, record, "width", fixed_id("width"), true);
        length_hint(*this, record, "height", fixed_id("height"), true);
        if (auto background = attribute(record, "background")) {
            add_hint(*this, record, fixed_id("background-image"),
                std::string(before_nul("url('" + std::string(*background) + "')")));
        }
        text_hint(*this, record, "bgcolor", fixed_id("background-color"), true);
        text_hint(*this, record, "align", fixed_id("text-align"));
        text_hint(*this, record, "valign", fixed_id("vertical-align"));
        descend();
        return;
    case kind_table_row:
        length_hint(*this, record, "height", fixed_id("height"), false);
        text_hint(*this, record, "align", fixed_id("text-align"));
        text_hint(*this, record, "valign", fixed_id("vertical-align"));
        text_hint(*this, record, "bgcolor", fixed_id("background-color"), true);
        descend();
        return;
    case kind_title: {
        std::string text;
        collect_text(id, text);
        context.container.note_title(before_nul(text));
        return;
    }
    case kind_svg:
        descend();
        length_hint(*this, elements[id], "width", fixed_id("width"), false);
        length_hint(*this, elements[id], "height", fixed_id("height"), false);
        return;
    case kind_input:
    case kind_select:
    case kind_textarea: {
        descend();
        FormControls controls(*this, context);
        if (elements[id].kind == kind_input) {
            controls.input(id);
        } else if (elements[id].kind == kind_select) {
            controls.select(id);
        } else {
            controls.textarea(id);
        }
        return;
    }
    case kind_style: {
        std::string text;
        for (ElementId child : record.element_fields().style_text_children) {
            collect_text(child, text);
        }
        add_style_sheet_text(text, std::nullopt, std::nullopt);
        return;
    }
    case kind_script:
        return;
    default:
        if (is_html_kind(record.kind)) {
            descend();
        }
        return;
    }
}

void Document::apply_presentational_attributes(EngineContext& context, ElementId id)
{
    // OPTIMIZATION: the pass over a new document visits only the elements its build noted,
    // in the build's order, which is the order of the walk: a page has an element per tag
    // and a record per word, and few elements that the pass acts on.
    if (presentational_notes.state != PresentationalNotes::State::None && id == presentational_notes.root) {
        PresentationalNotes notes = std::exchange(presentational_notes, {});
        // No record made since the build (children the master rules generate are) and none
        // given out again: the tree is the one the build left.
        if (notes.state == PresentationalNotes::State::Built && notes.end == elements.size() && free_ids.empty()
            && keep_visited(*this, id, notes.elements)) {
            // The visits change no parent but within the subtrees that visit themselves,
            // which hold no later element of the list.
            for (ElementId const noted : notes.elements) {
                apply_presentational_attributes(
                    context, noted, visits_own_subtree(elements[noted]) ? HintSubtree::Visit : HintSubtree::Skip);
            }
            return;
        }
    }
    apply_presentational_attributes(context, id, HintSubtree::Visit);
}

void PresentationalNotes::note_if_acting(ElementRecord const& record, ElementId id)
{
    if (acts_alone(record)) {
        elements.push_back(id);
    }
}

void PresentationalNotes::note_element_otherwise(std::uint8_t enabled, std::size_t size, ElementId id)
{
    if (state == State::None) {
        // Only the first element of an empty document starts them: the page build.
        if (id != 0 || size != 1 || enabled == 0) {
            return;
        }
        state = State::Building;
        root = id;
        return;
    }
    // A later build, or an id not at the end (a parent's id must be below its children's):
    // what is noted no longer tells the tree.
    elements = {};
    state = State::Spoiled;
}

}
