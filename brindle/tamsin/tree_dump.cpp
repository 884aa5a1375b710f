/*
 * Turns a finished parse tree into indented text, one entry per node or attribute. The walk starts
 * at node 0, prints the doctype if one was seen, then goes depth first through two functions that
 * call each other, one for a child list and one for an element. All of them append to a single
 * output string and pass the depth down. Element names come from the tag table or are cut out of
 * the source text, so the input must be the same text whose offsets the tree holds.
 */
#include "brindle/tamsin/tree_dump.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "brindle/tamsin/ascii.h"

namespace brindle::tamsin {

namespace {

// HTML, the table of SVG element names in their mixed case; the parser keeps
// lowered names and the dump shows the standard form.
constexpr std::string_view svg_tag_names[] = { "altGlyph", "altGlyphDef", "altGlyphItem", "animateColor",
    "animateMotion", "animateTransform", "clipPath", "feBlend", "feColorMatrix", "feComponentTransfer", "feComposite",
    "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap", "feDistantLight", "feDropShadow", "feFlood",
    "feFuncA", "feFuncB", "feFuncG", "feFuncR", "feGaussianBlur", "feImage", "feMerge", "feMergeNode", "feMorphology",
    "feOffset", "fePointLight", "feSpecularLighting", "feSpotLight", "feTile", "feTurbulence", "foreignObject",
    "glyphRef", "linearGradient", "radialGradient", "textPath" };

// The span begins at the '<' of the start tag, so the name starts one character later and runs to
// whitespace, '/' or '>'. For "<Foo-Bar id=x>" the result is "foo-bar". With no span, or one too
// short to hold a name, the result is empty.
std::string written_name(std::string_view input, OptionalSpan span)
{
    if (!span || span->length < 2) {
        return {};
    }
    auto text = input.substr(span->start + 1, span->length - 1);
    std::string name;
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>') {
            break;
        }
        // A NUL in the name is written as U+FFFD, here as its three UTF-8 bytes.
        if (c == 0) {
            name += "\xEF\xBF\xBD";
            continue;
        }
        name.push_back(to_ascii_lower(c));
    }
    return name;
}

void indent(std::string& out, int depth)
{
    out += "| ";
    for (int i = 0; i < depth; ++i) {
        out += "  ";
    }
}

// The namespace goes before the name with a space, not a colon: "href" in XLink gives "xlink
// href".
std::string attribute_display_name(Attribute const& a)
{
    switch (a.ns) {
    case AttributeNamespace::XLink:
        return "xlink " + a.name;
    case AttributeNamespace::Xml:
        return "xml " + a.name;
    case AttributeNamespace::Xmlns:
        return "xmlns " + a.name;
    case AttributeNamespace::None:
        break;
    }
    return a.name;
}

void dump_children(
    std::string& out, ParseOutput const& output, std::string_view input, ChildList const& children, int depth);

void dump_element(std::string& out, ParseOutput const& output, std::string_view input, NodeIndex index, int depth)
{
    auto const& node = output.nodes[index];
    // std::get throws if the node holds other content, so callers must check the node type first,
    // as dump_children does.
    auto const& e = std::get<ElementContent>(node.content);
    indent(out, depth);
    out += '<';
    if (e.ns == ElementNamespace::Svg) {
        out += "svg ";
    } else if (e.ns == ElementNamespace::MathMl) {
        out += "math ";
    }
    out += element_display_name(e, input);
    out += ">\n";
    std::vector<std::pair<std::string, std::string_view>> attributes;
    for (auto const& a : e.attributes) {
        attributes.emplace_back(attribute_display_name(a), a.value);
    }
    // Sorting is by display name, so a namespace prefix counts in the order. The values are views
    // into the tree, which must not change during the dump.
    std::sort(attributes.begin(), attributes.end());
    for (auto const& [name, value] : attributes) {
        indent(out, depth + 1);
        out += name;
        out += "=\"";
        out += value;
        out += "\"\n";
    }
    // Template children sit two levels below the element, under the "content" line; the return
    // keeps them from being dumped a second time.
    if (node.type == NodeType::TemplateElement) {
        indent(out, depth + 1);
        out += "content\n";
        dump_children(out, output, input, e.children, depth + 2);
        return;
    }
    dump_children(out, output, input, e.children, depth + 1);
}

void dump_children(
    std::string& out, ParseOutput const& output, std::string_view input, ChildList const& children, int depth)
{
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto index = children[i];
        auto const& node = output.nodes[index];
        switch (node.type) {
        case NodeType::Element:
        case NodeType::TemplateElement:
            dump_element(out, output, input, index, depth);
            break;
        case NodeType::Comment:
            indent(out, depth);
            out += "<!-- ";
            out += std::get<TextContent>(node.content).text;
            out += " -->\n";
            break;
        case NodeType::Text:
        case NodeType::CdataSection:
        case NodeType::WhitespaceText: {
            // Adjacent text nodes read as one text in this format.
            std::string text(std::string_view(std::get<TextContent>(node.content).text));
            while (i + 1 < children.size()) {
                auto next_type = output.nodes[children[i + 1]].type;
                if (next_type != NodeType::Text && next_type != NodeType::CdataSection
                    && next_type != NodeType::WhitespaceText) {
                    break;
                }
                // Moving the outer index past each joined node keeps it from being printed again.
                // Text "a", CDATA "b" and a comment give one line "ab", then the comment.
                ++i;
                text += std::get<TextContent>(output.nodes[children[i]].content).text;
            }
            indent(out, depth);
            out += '"';
            out += text;
            out += "\"\n";
            break;
        }
        case NodeType::Document:
            break;
        }
    }
}

}

std::string element_display_name(ElementContent const& element, std::string_view input)
{
    std::string name = element.tag < tag_names.size() ? std::string(tag_names[element.tag])
                                                      : written_name(input, element.start_tag_span);
    // Only SVG elements regain mixed case, as "clippath" to "clipPath"; an SVG name not in the
    // list stays as it is.
    if (element.ns == ElementNamespace::Svg) {
        for (auto svg_name : svg_tag_names) {
            if (equals_ignoring_ascii_case(svg_name, name)) {
                return std::string(svg_name);
            }
        }
    }
    return name;
}

std::string dump_tree(ParseOutput const& output, std::string_view input)
{
    std::string out;
    auto const& document = document_content(output.nodes, 0);
    if (document.doctype_seen) {
        out += "| <!DOCTYPE ";
        out += document.doctype_name.value_or("");
        auto public_id = document.doctype_public_id.value_or("");
        auto system_id = document.doctype_system_id.value_or("");
        // One non-empty identifier is enough to print both, so a lone public id "a" is followed by
        // an empty pair of quotes.
        if (!public_id.empty() || !system_id.empty()) {
            out += " \"" + public_id + "\" \"" + system_id + "\"";
        }
        out += ">\n";
    }
    dump_children(out, output, input, document.children, 0);
    return out;
}

}
