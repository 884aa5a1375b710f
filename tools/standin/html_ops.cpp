#include "tools/standin/html_ops.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/json_quote.h"
#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tree_dump.h"

namespace standin {

namespace tamsin = brindle::tamsin;

namespace {

bool is_event_handler(std::string_view name) { return name.size() > 2 && name.substr(0, 2) == "on"; }

void append_attributes(std::string& out, tamsin::ElementContent const& element)
{
    out += ",\"attrs\":[";
    bool first = true;
    for (auto const& attribute : element.attributes) {
        if (is_event_handler(attribute.name)) {
            continue;
        }
        out += first ? "[" : ",[";
        first = false;
        base::append_json_quoted(out, attribute.name);
        out += ',';
        base::append_json_quoted(out, attribute.value);
        out += ']';
    }
    out += ']';
}

}

std::string html_to_ops(std::string_view html)
{
    auto const parsed = tamsin::parse_html(html);
    auto const& nodes = parsed.nodes;
    std::string out = "[";
    bool first = true;
    auto command = [&](std::string_view text) {
        out += first ? "" : ",";
        first = false;
        out += text;
    };
    uint64_t next_id = 4;
    // (node, its parent's command id); an explicit stack, children pushed in reverse.
    std::vector<std::pair<tamsin::NodeIndex, uint64_t>> stack;
    auto push_children = [&](tamsin::NodeIndex node, uint64_t parent) {
        auto const& children = tamsin::children_of(nodes, node);
        for (size_t i = children.size(); i-- > 0;) {
            stack.emplace_back(children[i], parent);
        }
    };
    push_children(parsed.document, 0);
    while (!stack.empty()) {
        auto const [index, parent] = stack.back();
        stack.pop_back();
        auto const& node = tamsin::node_at(nodes, index);
        std::string text;
        if (node.type == tamsin::NodeType::Text || node.type == tamsin::NodeType::WhitespaceText
            || node.type == tamsin::NodeType::CdataSection) {
            if (parent == 0) {
                continue;
            }
            uint64_t const id = next_id++;
            text = "{\"op\":\"text\",\"id\":" + std::to_string(id) + ",\"data\":";
            base::append_json_quoted(text, tamsin::text_content(nodes, index).text);
            text += "},{\"op\":\"ins\",\"id\":" + std::to_string(id) + ",\"parent\":" + std::to_string(parent) + "}";
            command(text);
            continue;
        }
        if (!node.is_element()) {
            continue;
        }
        auto const& element = tamsin::element_of(nodes, index);
        std::string const name = tamsin::element_display_name(element, html);
        bool const html_space = element.ns == tamsin::ElementNamespace::Html;
        if (html_space && name == "script") {
            continue;
        }
        std::string_view adopt;
        uint64_t id = 0;
        if (html_space && (name == "html" || name == "head" || name == "body") && parent <= 3) {
            adopt = name;
            id = name == "html" ? 1 : name == "head" ? 2 : 3;
        }
        if (!adopt.empty()) {
            text = "{\"op\":\"el\",\"id\":" + std::to_string(id) + ",\"adopt\":\"" + std::string(adopt) + "\"";
            append_attributes(text, element);
            text += "}";
        } else {
            id = next_id++;
            text = "{\"op\":\"el\",\"id\":" + std::to_string(id) + ",\"tag\":";
            base::append_json_quoted(text, name);
            if (element.ns == tamsin::ElementNamespace::Svg) {
                text += ",\"ns\":\"svg\"";
            }
            append_attributes(text, element);
            text += "},{\"op\":\"ins\",\"id\":" + std::to_string(id) + ",\"parent\":" + std::to_string(parent) + "}";
        }
        command(text);
        // A style element's sheet is its own text, given with "css", not its children.
        if (html_space && name == "style") {
            std::string sheet;
            for (auto child : tamsin::children_of(nodes, index)) {
                auto const& child_node = tamsin::node_at(nodes, child);
                if (child_node.type == tamsin::NodeType::Text || child_node.type == tamsin::NodeType::WhitespaceText) {
                    sheet += tamsin::text_content(nodes, child).text;
                }
            }
            text = "{\"op\":\"css\",\"id\":" + std::to_string(id) + ",\"text\":";
            base::append_json_quoted(text, sheet);
            command(text + "}");
            continue;
        }
        // A template's contents are not its children in the rendered tree.
        if (node.type != tamsin::NodeType::TemplateElement) {
            push_children(index, id);
        }
    }
    return out + "]";
}

std::string widget_source_of(std::string_view html)
{
    std::string ops = html_to_ops(html);
    // The commands sit in a script element's text: no "</script" may close it early.
    std::string escaped;
    escaped.reserve(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == '<' && i + 1 < ops.size() && ops[i + 1] == '/') {
            escaped += "<\\/";
            ++i;
        } else {
            escaped += ops[i];
        }
    }
    return "<script>widget.on('viewport',function(v){console.log('standin-viewport '+v.innerWidth+' '+v.innerHeight)});"
           "widget.ops("
        + escaped + ");</script>" + std::string(html);
}

}
