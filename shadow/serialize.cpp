/*
 * Writes the document as HTML text, either as a whole page or as a list of single attribute and
 * text changes. A page is built from the root's tag inwards, with write_node handling each child
 * subtree, and inline styles come from the document together with the overlay. The change list
 * escapes values in the same way as the page, so that both forms give an element the same content.
 * A document that has failed gets a short notice page in place of its tree.
 */
#include <algorithm>
#include <optional>

#include "css/light_dark.h"
#include "css/value_text.h"
#include "shadow/shadow_document.h"

namespace shadow {

namespace {

// The first rule names fatal alone, so a paused page shows the badge without being dimmed. The
// attribute names here must match those that serialize_shadow_html writes.
constexpr std::string_view frozen_sheet
    = "[data-kw-frozen=fatal] body{opacity:.85}[data-kw-badge]{position:fixed;right:6px;bottom:6px;z-index:2147483647;"
      "font:11px/1.3 -apple-system,system-ui,sans-serif;color:#fff;background:rgba(60,60,60,.75);padding:2px 7px;"
      "border-radius:9px}";

// html counts as level 1 and its children are written from depth 2. An element at depth 129 is
// left out with its subtree, while a text directly inside an element at 128 still appears, as
// texts are handled before the depth check.
constexpr int32_t max_element_depth = 128;

// Elements whose content the HTML parser would not read back as elements, and script
// and template: left out with their subtrees.
bool is_left_out(std::string_view name)
{
    for (std::string_view left_out :
        { "script", "template", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript" }) {
        if (name == left_out) {
            return true;
        }
    }
    return false;
}

bool is_void_element(std::string_view name)
{
    for (std::string_view v : { "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
             "source", "track", "wbr" }) {
        if (name == v) {
            return true;
        }
    }
    return false;
}

// The canvas and focus rules below apply under Element alone; the other rules hold for the root as
// well.
enum class AttributeRules : uint8_t { Root, Element };

// The attribute filter. Returns whether the attribute is written; `has_style` is set by
// an exact "style".
bool passes_attribute_filter(
    std::string_view name, AttributeRules rules, bool canvas_with_source, bool focused, bool& has_style)
{
    // The value is not copied, because the style attribute is written once, after the others, from
    // the declarations and the overlay. The flag makes the caller write it even if there is no
    // other reason to.
    if (name == "style") {
        has_style = true;
        return false;
    }
    if (css::ascii_equal_folded(name, "data-kwid") || css::ascii_equal_folded(name, "data-bn-id")
        || css::ascii_equal_folded(name, "style")) {
        return false;
    }
    // The drawn canvas has already been given a src with its size, so its own src would be a
    // duplicate attribute.
    if (rules == AttributeRules::Element && canvas_with_source
        && (name == "src" || name == "width" || name == "height")) {
        return false;
    }
    if (!css::is_valid_node_name(name)) {
        return false;
    }
    if (rules == AttributeRules::Element && focused && name == "placeholder") {
        return false;
    }
    return true;
}

void append_decimal(std::string& out, int64_t value) { out += std::to_string(value); }

// A style sheet's text as it may stand inside a style element: light-dark() and colour
// scheme features resolved, "<!--" dropped, and no "<" that could end the element.
void write_sheet_text(ShadowDocument const& document, std::string_view sheet, std::string& out)
{
    std::string const t
        = css::css_scan_value(rewrite_color_scheme_queries(sheet, document.prefers_dark), document.prefers_dark, 0);
    size_t p = 0;
    while (p < t.size()) {
        size_t const e = css::css_skip_opaque(t, p);
        if (e == p) {
            if (t.size() - p >= 4 && std::string_view(t).substr(p, 4) == "<!--") {
                p += 4;
                continue;
            }
            char const c = t[p];
            out.push_back(c);
            ++p;
            // The space keeps the text from forming an end tag: "</style>" becomes "< /style>".
            // Before "=" it is left out, since "<=" in a media range must stay one operator.
            if (c == '<' && p < t.size() && t[p] != '=') {
                out.push_back(' ');
            }
            continue;
        }
        for (size_t i = p; i < e; ++i) {
            char current = t[i];
            // An escape is read as a pair, so that its second character is not taken for the start
            // of another escape. For "\<" the backslash is dropped, because the replacement brings
            // its own; keeping both would give an escaped backslash followed by the plain text "3c
            // ". A pair such as "\"" is copied unchanged.
            if (current == '\\' && i + 1 < e) {
                if (t[i + 1] != '<') {
                    out.push_back('\\');
                }
                ++i;
                current = t[i];
            }
            if (current == '<') {
                out.append("\\3c ");
            } else {
                out.push_back(current);
            }
        }
        p = e;
    }
}

// Writes ` name="value"` with the value escaped.
void append_attribute(Attribute const& attribute, std::string& out)
{
    out.push_back(' ');
    out.append(attribute.name);
    out.append("=\"");
    escape_attribute_value(attribute.value, out);
    out.push_back('"');
}

}

// Covers values inside double quotes, which is how append_attribute writes them; ">" and single
// quotes may stand there as they are. a"b<c becomes a&quot;b&lt;c.
void escape_attribute_value(std::string_view text, std::string& out)
{
    for (char c : text) {
        switch (c) {
        case '"':
            out.append("&quot;");
            break;
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        default:
            out.push_back(c);
        }
    }
}

void escape_html_text(std::string_view text, std::string& out)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        default:
            out.push_back(c);
        }
    }
}

// Appends the subtree at slot to out; depth is the level of that node, with html as 1. An element
// that is left out adds nothing, so a caller may find out unchanged.
void write_node(ShadowDocument const& document, Slot slot, StyleOverlay const& overlay, std::string& out, int32_t depth)
{
    // An explicit stack of nodes to write and end tags to close, so depth costs no
    // native stack.
    struct Item {
        Slot slot;
        int32_t depth;
        // Set for an end tag; `slot` names its element.
        bool close;
        // Children of title and textarea: only their texts.
        bool texts_only;
    };
    std::vector<Item> stack { { slot, depth, false, false } };
    auto push_children = [&](ShadowNode const& node, int32_t child_depth, bool texts_only) {
        for (size_t i = node.children.size(); i > 0; --i) {
            stack.push_back({ node.children[i - 1], child_depth, false, texts_only });
        }
    };
    while (!stack.empty()) {
        Item const item = stack.back();
        stack.pop_back();
        auto const& node = live_node_at(document.slots, item.slot);
        if (item.close) {
            out.append("</");
            out.append(node.name);
            out.push_back('>');
            continue;
        }
        // Texts; comments write nothing.
        if (node.kind == NodeKind::Text) {
            escape_html_text(node.text, out);
            continue;
        }
        if (node.kind != NodeKind::Element || item.texts_only) {
            continue;
        }
        // Left out without a trace.
        if (is_left_out(node.name) || item.depth > max_element_depth || !css::is_valid_tag_name(node.name)) {
            continue;
        }
        out.push_back('<');
        out.append(node.name);
        if (node.id != 0) {
            out.append(" data-kwid=\"");
            append_decimal(out, node.id);
            out.push_back('"');
        }
        // A drawn canvas shows its record.
        bool canvas_with_source = false;
        if (node.name == "canvas" && node.svg == 0) {
            if (auto found = document.canvases.find(node.id); found != document.canvases.end()) {
                canvas_with_source = true;
                // A canvas with canvas_id 7 and a size of 300 by 150 gives kw-canvas:7/300x150.
                out.append(" src=\"kw-canvas:");
                out.append(std::to_string(found->second.canvas_id));
                out.push_back('/');
                out.append(std::to_string(found->second.width));
                out.push_back('x');
                out.append(std::to_string(found->second.height));
                out.push_back('"');
            }
        }
        // The test for 0 keeps nodes without an id from matching an overlay whose focused id is 0.
        bool const focused = node.id != 0 && node.id == overlay.focused;
        bool has_style = !node.declarations.empty() || focused
            || (overlay.animated != nullptr && overlay.animated->contains(node.id));
        for (auto const& a : node.attributes) {
            if (passes_attribute_filter(a.name, AttributeRules::Element, canvas_with_source, focused, has_style)) {
                append_attribute(a, out);
            }
        }
        if (has_style) {
            out.append(" style=\"");
            document.set_inline_style(item.slot, overlay, out);
            out.push_back('"');
        }
        out.push_back('>');
        // Void elements exist in HTML alone. An svg element with the same name still needs its end
        // tag, or what follows would be read as its content.
        if (node.svg == 0 && is_void_element(node.name)) {
            continue;
        }
        // Pushed before the children, so that it is popped after the last of them.
        stack.push_back({ item.slot, item.depth, true, false });
        if (node.name == "style") {
            write_sheet_text(document, node.text, out);
        } else if (node.name == "textarea") {
            // The HTML parser drops one line feed right after the start tag, so a text of "\nab"
            // has to go out as "\n\nab" to be read back whole.
            if (!node.text.empty() && node.text[0] == '\n') {
                out.push_back('\n');
            }
            escape_html_text(node.text, out);
            push_children(node, item.depth + 1, true);
        } else if (node.name == "title") {
            // The parser reads the content of an HTML title as plain text, so the tags of child
            // elements would show up as characters.
            push_children(node, item.depth + 1, true);
        } else {
            push_children(node, item.depth + 1, false);
        }
    }
}

namespace {

// Inserts `insert` before the last occurrence of `tag` in `buffer`, if any.
void insert_before_last(std::string& buffer, std::string_view tag, std::string_view insert)
{
    // The last match is the end tag of the element just written, since it closes the buffer. If
    // write_node wrote nothing, there is no match and the buffer stays empty.
    auto const position = buffer.rfind(tag);
    if (position != std::string::npos) {
        buffer.insert(position, insert);
    }
}

}

std::string serialize_shadow_html(ShadowDocument const& document, StyleOverlay const& overlay)
{
    std::string out;
    out.reserve(4096);
    out.append("<!DOCTYPE html>");
    // The failure page.
    if (document.failed) {
        out.append("<html data-kw-frozen=\"fatal\"><head><style>");
        out.append(frozen_sheet);
        out.append("</style></head><body><div data-kw-badge=\"fatal\">");
        escape_html_text(document.freeze_reason, out);
        out.append("</div></body></html>");
        return out;
    }
    // The root element.
    auto const& root = live_node_at(document.slots, 0);
    out.append("<html");
    if (root.id != 0) {
        out.append(" data-kwid=\"");
        append_decimal(out, root.id);
        out.push_back('"');
    }
    if (document.frozen) {
        out.append(document.fatal ? " data-kw-frozen=\"fatal\"" : " data-kw-frozen=\"paused\"");
    }
    bool has_style = !root.declarations.empty() || !document.root_vars.empty()
        || (overlay.animated != nullptr && overlay.animated->contains(root.id));
    for (auto const& a : root.attributes) {
        if (passes_attribute_filter(a.name, AttributeRules::Root, false, false, has_style)) {
            append_attribute(a, out);
        }
    }
    if (has_style) {
        out.append(" style=\"");
        document.set_inline_style(0, overlay, out);
        out.push_back('"');
    }
    out.push_back('>');
    // The children, with the frozen sheet and badge spliced in.
    for (Slot child : root.children) {
        // Slots 1 and 2 are head and body. They go through a buffer of their own so that the
        // search for the end tag cannot hit text written earlier.
        if (document.frozen && (child == 1 || child == 2)) {
            std::string buffer;
            write_node(document, child, overlay, buffer, 2);
            if (child == 1) {
                std::string sheet = "<style>";
                sheet.append(frozen_sheet);
                sheet.append("</style>");
                insert_before_last(buffer, "</head>", sheet);
            } else {
                std::string badge = document.fatal ? "<div data-kw-badge=\"fatal\">" : "<div data-kw-badge=\"paused\">";
                escape_html_text(document.freeze_reason, badge);
                badge.append("</div>");
                insert_before_last(buffer, "</body>", badge);
            }
            out.append(buffer);
        } else {
            write_node(document, child, overlay, out, 2);
        }
    }
    out.append("</html>");
    return out;
}

// Turns a change record into values ready to set, with 0 as the last field for an attribute and 1
// for a text. If one entry cannot be expressed this way the result is nullopt, and the changes
// gathered so far are dropped with it. Nodes are read through the recorded slots, so the record
// has to be used before those slots are freed and given to other nodes.
std::optional<std::vector<SerializedChange>> serialized_changes(
    ShadowDocument const& document, ChangeRecord const& record, StyleOverlay const& overlay)
{
    std::vector<SerializedChange> changes;
    for (auto const& [node, changed] : record.changed_attributes) {
        if (node < 0) {
            return std::nullopt;
        }
        auto const& live = live_node_at(document.slots, changed.slot);
        for (auto const& name : changed.names) {
            std::string value;
            if (name == "src" && live.name == "canvas" && live.svg == 0) {
                auto canvas = document.canvases.find(node);
                if (canvas == document.canvases.end()) {
                    return std::nullopt;
                }
                value = "kw-canvas:" + std::to_string(canvas->second.canvas_id) + "/"
                    + std::to_string(canvas->second.width) + "x" + std::to_string(canvas->second.height);
            } else if (name == "style") {
                // These are the reasons for which write_node has a style to write. Without one of
                // them there is no value to send, and the record is given up.
                if (live.declarations.empty() && !(overlay.animated && overlay.animated->contains(node))
                    && node != overlay.focused) {
                    return std::nullopt;
                }
                document.set_inline_style(changed.slot, overlay, value);
            } else {
                // The comparison is exact. If an edit of SRC was recorded as src and the element
                // holds just SRC, nothing is found and the result is nullopt.
                auto attribute = std::find_if(
                    live.attributes.begin(), live.attributes.end(), [&](Attribute const& a) { return a.name == name; });
                if (attribute == live.attributes.end() || !css::is_valid_node_name(name)) {
                    return std::nullopt;
                }
                escape_attribute_value(attribute->value, value);
            }
            changes.push_back({ name, std::move(value), node, 0 });
        }
    }
    for (auto const& [node, slot] : record.changed_texts) {
        auto const& live = live_node_at(document.slots, slot);
        // The text of a style element needs write_sheet_text, not HTML escaping, and script is
        // left out of the page altogether.
        if (node < 0 || live.name == "script" || live.name == "style") {
            return std::nullopt;
        }
        std::string value;
        if (live.name == "textarea") {
            if (!live.children.empty() || live.text.empty()) {
                return std::nullopt;
            }
            // The parser drops one line feed right after the start tag.
            if (live.text.front() == '\n') {
                value.push_back('\n');
            }
            escape_html_text(live.text, value);
        } else {
            // One value stands for the element's entire content, so it must have exactly one
            // child, and that child must be a text that is not empty. An element with a text and a
            // b beside it gives nullopt.
            if (live.children.size() != 1) {
                return std::nullopt;
            }
            auto const& child = live_node_at(document.slots, live.children.front());
            if (child.kind != NodeKind::Text || child.text.empty()) {
                return std::nullopt;
            }
            escape_html_text(child.text, value);
        }
        changes.push_back({ {}, std::move(value), node, 1 });
    }
    return changes;
}

}
