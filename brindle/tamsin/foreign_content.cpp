// HTML tree construction for SVG and MathML: the attribute adjustments, inserting a
// foreign element, integration points and "the rules for parsing tokens in foreign
// content".
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

using namespace tag;
using T = TokenType;

namespace {

// The spellings an SVG attribute ends up with. The search key is the lower-case form of each, so
// an entry needs its exact mixed case here.
constexpr std::string_view svg_attribute_names[] = { "attributeName", "attributeType", "baseFrequency", "baseProfile",
    "calcMode", "clipPathUnits", "contentScriptType", "contentStyleType", "diffuseConstant", "edgeMode", "filterRes",
    "filterUnits", "glyphRef", "gradientTransform", "gradientUnits", "kernelMatrix", "kernelUnitLength", "keyPoints",
    "keySplines", "keyTimes", "lengthAdjust", "limitingConeAngle", "markerHeight", "markerUnits", "markerWidth",
    "maskContentUnits", "maskUnits", "numOctaves", "pathLength", "patternContentUnits", "patternTransform",
    "patternUnits", "pointsAtX", "pointsAtY", "pointsAtZ", "preserveAlpha", "preserveAspectRatio", "primitiveUnits",
    "refX", "refY", "repeatCount", "repeatDur", "requiredExtensions", "requiredFeatures", "specularConstant",
    "specularExponent", "spreadMethod", "startOffset", "stdDeviation", "stitchTiles", "surfaceScale", "systemLanguage",
    "tableValues", "targetX", "targetY", "textLength", "viewBox", "viewTarget", "xChannelSelector", "yChannelSelector",
    "zoomAndPan" };
static_assert(std::size(svg_attribute_names) == 61);

// One row of the renaming: an attribute found under `qualified` gets `ns` and keeps only `local`
// as its name.
struct ForeignAttribute {
    std::string_view qualified;
    std::string_view local;
    AttributeNamespace ns;
};
constexpr ForeignAttribute foreign_attributes[] = {
    { "xlink:actuate", "actuate", AttributeNamespace::XLink },
    { "xlink:arcrole", "arcrole", AttributeNamespace::XLink },
    { "xlink:href", "href", AttributeNamespace::XLink },
    { "xlink:role", "role", AttributeNamespace::XLink },
    { "xlink:show", "show", AttributeNamespace::XLink },
    { "xlink:title", "title", AttributeNamespace::XLink },
    { "xlink:type", "type", AttributeNamespace::XLink },
    { "xml:lang", "lang", AttributeNamespace::Xml },
    { "xml:space", "space", AttributeNamespace::Xml },
    { "xmlns", "xmlns", AttributeNamespace::Xmlns },
    { "xmlns:xlink", "xlink", AttributeNamespace::Xmlns },
};

// Indexed by the numeric value of ElementNamespace, so the order must follow that enumeration.
constexpr std::string_view namespace_uri[]
    = { "http://www.w3.org/1999/xhtml", "http://www.w3.org/2000/svg", "http://www.w3.org/1998/Math/MathML" };
constexpr std::string_view xlink_uri = "http://www.w3.org/1999/xlink";

// HTML start tags that end foreign content. The font tag is not listed because it does so only
// with certain attributes, which process_foreign_content tests.
constexpr TagSet break_out { { b, big, blockquote, body, br, center, code, dd, div, dl, dt, em, embed, h1, h2, h3, h4,
    h5, h6, head, hr, i, img, li, listing, menu, meta, nobr, ol, p, pre, ruby, s, small, span, strike, strong, sub, sup,
    table, tt, u, ul, var } };

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        c = to_ascii_lower(c);
    }
    return out;
}

}

void TreeBuilder::adjust_mathml_attributes()
{
    auto& t = m_token.as_start_tag();
    std::size_t position = 0;
    if (find_attribute(t.attributes, "definitionurl", &position)) {
        t.attributes[position].name = "definitionURL";
    }
}

void TreeBuilder::adjust_svg_attributes()
{
    auto& t = m_token.as_start_tag();
    for (auto name : svg_attribute_names) {
        // An attribute that arrives as "viewbox" is found by the lowered key and renamed
        // "viewBox"; names outside the table stay as they are.
        auto lower_name = lowered(name);
        std::size_t position = 0;
        if (find_attribute(t.attributes, lower_name, &position)) {
            t.attributes[position].name = std::string(name);
        }
    }
}

// Must run before insert_foreign_element, whose xmlns checks look at the namespace and local name
// set here. For example, "xmlns:xlink" becomes "xlink" in the Xmlns namespace.
void TreeBuilder::adjust_foreign_attributes()
{
    auto& t = m_token.as_start_tag();
    for (auto const& row : foreign_attributes) {
        std::size_t position = 0;
        if (find_attribute(t.attributes, row.qualified, &position)) {
            t.attributes[position].ns = row.ns;
            t.attributes[position].name = std::string(row.local);
        }
    }
}

NodeIndex TreeBuilder::insert_foreign_element(ElementNamespace ns)
{
    auto index = element_from_start_tag(ns);
    // Pending text precedes this element, so it goes into the tree before the place is computed; a
    // place taken earlier could be out of date once the text is in.
    flush_pending_text();
    auto place = insertion_place();
    insert_child(m_nodes, index, place.parent, place.position);
    push_open(index);
    // An xmlns or xmlns:xlink attribute must name the namespace the element is in.
    for (auto const& a : element(index).attributes) {
        if (a.ns != AttributeNamespace::Xmlns) {
            continue;
        }
        // A mismatch only records an error: an svg element whose xmlns holds the MathML URI still
        // stays in the SVG namespace.
        if (a.name == "xmlns" && a.value != namespace_uri[static_cast<std::uint32_t>(ns)]) {
            record_tree_error();
        } else if (a.name == "xlink" && a.value != xlink_uri) {
            record_tree_error();
        }
    }
    return index;
}

bool TreeBuilder::is_html_integration_point(NodeIndex index) const
{
    // OPTIMIZATION: the current node is asked about for every token inside it, and a
    // foreign element's attributes never change once it is in the tree.
    if (m_integration_point_node == index) {
        return m_integration_point_value;
    }
    auto value = compute_html_integration_point(index);
    // The cache holds one node, so asking about another index replaces the answer. It relies on an
    // index continuing to name the same element.
    m_integration_point_node = index;
    m_integration_point_value = value;
    return value;
}

bool TreeBuilder::compute_html_integration_point(NodeIndex index) const
{
    auto const& node = node_at(m_nodes, index);
    if (!node.is_element()) {
        return false;
    }
    auto const& e = std::get<ElementContent>(node.content);
    // For SVG the tag alone decides, while a MathML annotation-xml also needs a suitable encoding
    // attribute.
    if (e.ns == ElementNamespace::Svg) {
        return e.tag == title || e.tag == foreignobject || e.tag == desc;
    }
    if (e.ns == ElementNamespace::MathMl && e.tag == annotation_xml) {
        std::size_t position = 0;
        if (find_attribute(e.attributes, "encoding", &position)) {
            auto value = e.attributes[position].value;
            // The whole value must match: "Text/HTML" counts, but "text/html; charset=utf-8" does
            // not.
            return equals_ignoring_ascii_case(value, "text/html")
                || equals_ignoring_ascii_case(value, "application/xhtml+xml");
        }
    }
    return false;
}

bool TreeBuilder::is_mathml_text_integration_point(NodeIndex index) const
{
    auto const& node = node_at(m_nodes, index);
    if (!node.is_element()) {
        return false;
    }
    auto const& e = std::get<ElementContent>(node.content);
    return e.ns == ElementNamespace::MathMl
        && (e.tag == mi || e.tag == mo || e.tag == mn || e.tag == ms || e.tag == mtext);
}

// HTML, "tree construction dispatcher".
bool TreeBuilder::use_insertion_mode_rules() const
{
    // True sends the token to the current insertion mode, false to process_foreign_content.
    if (m_open_elements.empty()) {
        return true;
    }
    auto n = m_open_elements.back();
    auto const& e = element_content(m_nodes, n);
    if (e.ns == ElementNamespace::Html) {
        return true;
    }
    auto type = m_token.type;
    bool character_like = type == T::Character || type == T::Whitespace || type == T::Nul || type == T::TextRun;
    if (is_mathml_text_integration_point(n)) {
        // Inside mi, a b start tag therefore becomes an HTML element, while mglyph and malignmark
        // stay under the foreign rules and become MathML.
        if ((type == T::StartTag && m_token.tag != mglyph && m_token.tag != malignmark) || character_like) {
            return true;
        }
    }
    // The foreign rules would give this svg the namespace of its parent, MathML; the in-body rules
    // insert it as SVG.
    if (e.ns == ElementNamespace::MathMl && e.tag == annotation_xml && type == T::StartTag && m_token.tag == svg) {
        return true;
    }
    // End tags are left out, so the end tag of an SVG title is matched by the foreign rules, which
    // can close the foreign element.
    if (is_html_integration_point(n) && (type == T::StartTag || character_like || type == T::EndOfFile)) {
        return true;
    }
    // The end of input must not reach process_foreign_content, which has no case for it and would
    // handle it like an end tag.
    return type == T::EndOfFile;
}

bool TreeBuilder::process_foreign_content()
{
    // Foreign tokens are counted apart from those of the insertion modes, one slot per token type
    // from foreign_base on.
    m_token_counts[ParseCounters::foreign_base + static_cast<std::size_t>(m_token.type)] += 1;
    switch (m_token.type) {
    case T::Nul:
        record_tree_error();
        // A null becomes U+FFFD here, whereas the in-body rules drop it. It leaves m_frameset_ok
        // alone, as whitespace does.
        add_pending_character(0xFFFD, T::Nul);
        return false;
    case T::Whitespace:
        add_pending_character(m_token.code_point, m_token.type);
        return true;
    case T::Character:
    case T::Cdata:
        add_pending_character(m_token.code_point, m_token.type);
        // Once this is false, a later frameset start tag in body is dropped instead of replacing
        // the body.
        m_frameset_ok = false;
        return true;
    case T::Comment:
        insert_comment(required_current_node());
        return true;
    case T::Doctype:
        record_tree_error();
        return false;
    default:
        break;
    }
    bool breaks_out = false;
    if (m_token.type == T::StartTag) {
        breaks_out = break_out.contains_html(m_token.tag)
            || (m_token.tag == font
                && (m_token.has_attribute("color") || m_token.has_attribute("face") || m_token.has_attribute("size")));
    } else if (m_token.type == T::EndTag) {
        breaks_out = m_token.tag == br || m_token.tag == p;
    }
    if (breaks_out) {
        record_tree_error();
        // With body, svg, g open, a div start tag pops g and svg and stops at body. Inside a
        // foreignObject the popping stops there, so the outer svg stays open.
        while (!m_open_elements.empty()) {
            auto n = m_open_elements.back();
            if (is_mathml_text_integration_point(n) || is_html_integration_point(n)
                || namespace_of(n) == ElementNamespace::Html) {
                break;
            }
            pop_required();
        }
        // The mode is called directly because the dispatcher would send a p end tag at an
        // integration point back here, with nothing left to pop.
        process_mode(m_mode);
        return false;
    }
    if (m_token.type == T::StartTag) {
        // A new element takes its parent's namespace, so an a start tag inside svg makes an SVG
        // element.
        auto ns = namespace_of(required_current_node());
        if (ns == ElementNamespace::MathMl) {
            adjust_mathml_attributes();
        } else if (ns == ElementNamespace::Svg) {
            adjust_svg_attributes();
        }
        // The adjustments change the token itself, so they all come before the element is made
        // from it.
        adjust_foreign_attributes();
        insert_foreign_element(ns);
        if (m_token.self_closing) {
            pop_required();
            // Without this the self-closing flag would be recorded as an error on a non-void tag.
            m_self_closing_acknowledged = true;
        }
        return true;
    }
    // Any other end tag: names compared as the tokenizer reads them, ignoring ASCII case.
    bool ok = true;
    // A mismatch with the current node costs one error, but the search below still looks for an
    // element to close.
    if (!has_end_tag_name(required_current_node())) {
        record_tree_error();
        ok = false;
    }
    // The loop below compares an entry with the one under it, so with a single entry it would not
    // run and the tag would be lost.
    if (m_open_elements.size() < 2) {
        process_mode(m_mode);
        return ok;
    }
    // With html, body, svg, g open, an svg end tag records an error, passes g, then pops g and
    // svg.
    for (std::size_t i = m_open_elements.size() - 1; i >= 1; --i) {
        auto node = m_open_elements[i];
        if (has_end_tag_name(node)) {
            pop_until_node_popped(node);
            return ok;
        }
        // Names are compared only down to the lowest foreign element of this run. A div end tag
        // with body, svg open fails on svg, sees body beneath, and is left to the insertion mode.
        if (namespace_of(m_open_elements[i - 1]) == ElementNamespace::Html) {
            process_mode(m_mode);
            return ok;
        }
    }
    return ok;
}

}
