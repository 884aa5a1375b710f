#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/text_bytes.h"
#include "brindle/document/detail/stored_attribute_name.h"
#include "brindle/document/document.h"
#include "brindle/tamsin/tag_id.h"

// The template-hole index: the places in the source that patching can change in place.
namespace brindle::document {

namespace {

using base::before_nul;

// The tags the walk tests elements against, as constants: `tag_of` searches the name table
// when it is not folded.
constexpr tamsin::TagId tag_script = tamsin::tag_of("script");
constexpr tamsin::TagId tag_style = tamsin::tag_of("style");
constexpr tamsin::TagId tag_title = tamsin::tag_of("title");
constexpr tamsin::TagId tag_noscript = tamsin::tag_of("noscript");
constexpr tamsin::TagId tag_textarea = tamsin::tag_of("textarea");
constexpr tamsin::TagId tag_img = tamsin::tag_of("img");
constexpr tamsin::TagId tag_canvas = tamsin::tag_of("canvas");
constexpr tamsin::TagId tag_svg = tamsin::tag_of("svg");

constexpr std::array<std::string_view, 32> svg_hole_attributes { "points", "d", "x", "y", "x1", "y1", "x2", "y2", "cx",
    "cy", "r", "rx", "ry", "dx", "dy", "transform", "fill", "stroke", "stroke-width", "stroke-dasharray",
    "stroke-dashoffset", "opacity", "fill-opacity", "stroke-opacity", "offset", "stop-color", "stop-opacity",
    "text-anchor", "width", "height", "display", "visibility" };

// The source bytes a hole candidate stands for, from `start` up to `end`.
struct HoleSpan {
    std::size_t start;
    std::size_t end;
};

// The walk of the finishing step. Iterative, so that no parse tree can exhaust the stack.
class HoleWalker {
public:
    HoleWalker(Document const& document, tamsin::ParseTree const& tree, std::set<std::string, std::less<>> names)
        : m_document(document)
        , m_tree(tree)
        , m_source(document.source)
        , m_bracket_names(std::move(names))
    {
    }

    // False when a place could not be mapped exactly.
    bool walk()
    {
        struct Pending {
            std::uint64_t node;
            bool skip_text;
        };
        std::vector<Pending> stack { { m_tree.document, false } };
        while (!stack.empty() && m_enabled) {
            Pending at = stack.back();
            stack.pop_back();
            tamsin::ParserNode const& node = tamsin::node_at(m_tree.nodes, at.node);
            tamsin::ChildList const* children = nullptr;
            bool child_skip = false;
            if (node.type == tamsin::NodeType::Document) {
                children = &tamsin::children_of(m_tree.nodes, at.node);
            } else if (node.is_element()) {
                auto const& content = tamsin::element_content(m_tree.nodes, at.node);
                auto const built = m_document.node_elements.find(at.node);
                if (!built) {
                    continue;
                }
                attribute_holes(at.node, content, *built);
                children = &content.children;
                child_skip = skips_text(content);
            } else if (node.type == tamsin::NodeType::Text && !at.skip_text) {
                text_hole(at.node);
            }
            if (children) {
                for (std::size_t i = children->size(); i > 0; --i) {
                    stack.push_back({ (*children)[i - 1], child_skip });
                }
            }
        }
        return m_enabled;
    }

    // The candidates in the order of the walk: each one's span and its hole.
    // OPTIMIZATION: the holes in a list of their own, which becomes the document's
    // `template_holes` whole when they are in order, instead of each being moved there:
    // a page has a hole per text.
    std::vector<HoleSpan> spans;
    std::vector<TemplateHole> holes;

private:
    bool skips_text(tamsin::ElementContent const& content) const
    {
        if (content.tag == tag_title || content.tag == tag_style || content.tag == tag_script
            || content.tag == tag_noscript) {
            return true;
        }
        if (content.tag == tag_textarea && content.start_tag_span) {
            std::size_t after = content.start_tag_span->start + content.start_tag_span->length;
            return after < m_source.size() && (m_source[after] == '\n' || m_source[after] == '\r');
        }
        return false;
    }

    void attribute_holes(std::uint64_t node, tamsin::ElementContent const& content, NodeElementIndex::List const& built)
    {
        bool is_image = content.tag == tag_img || content.tag == tag_canvas;
        bool in_svg = content.ns == tamsin::ElementNamespace::Svg;
        bool is_svg_root = content.tag == tag_svg;
        for (tamsin::Attribute const& attribute : content.attributes) {
            // OPTIMIZATION: the stored name of an attribute in no namespace is its own bytes,
            // read in place instead of copied.
            std::string prefixed;
            std::string_view name = before_nul(attribute.name);
            if (attribute.ns != tamsin::AttributeNamespace::None) {
                prefixed = detail::stored_attribute_name(attribute);
                name = prefixed;
            }
            bool const is_src = is_image && name == "src";
            bool const is_svg_attribute = !is_src && in_svg && !is_svg_root
                && std::find(svg_hole_attributes.begin(), svg_hole_attributes.end(), name) != svg_hole_attributes.end()
                && !m_bracket_names.contains(name);
            bool const is_class
                = !is_src && !is_svg_attribute && content.ns == tamsin::ElementNamespace::Html && name == "class";
            if (!is_src && !is_svg_attribute && !is_class && name != "style") {
                continue;
            }
            tamsin::SourceSpan span = attribute.value_span;
            bool qualifies = span.length >= 2 && span.start + span.length <= m_source.size()
                && (m_source[span.start] == '"' || m_source[span.start] == '\'') && built.size() == 1;
            if (!qualifies) {
                if (!is_class) {
                    m_enabled = false;
                }
                if (!m_enabled) {
                    return;
                }
                continue;
            }
            std::size_t start = span.start + 1;
            std::size_t end = span.start + span.length - 1;
            spans.push_back({ start, end });
            // Made in its place in the list, as a text's hole is.
            TemplateHole& hole = holes.emplace_back();
            hole.node = node;
            hole.attribute_name.assign(name);
            if (is_svg_attribute) {
                hole.svg_attribute.assign(name);
            }
            hole.span_text.assign(m_source.substr(start, end - start));
            hole.element = built.front();
            hole.is_src = is_src ? 1 : 0;
            hole.is_class = is_class ? 1 : 0;
            hole.quote = m_source[span.start];
        }
    }

    void text_hole(std::uint64_t node)
    {
        auto const& text = tamsin::text_content(m_tree.nodes, node);
        auto const built = m_document.node_elements.find(node);
        bool qualifies = text.text_span && text.text_span->length > 0
            && text.text_span->start + text.text_span->length < m_source.size()
            && m_source[text.text_span->start + text.text_span->length] == '<' && built && !built->empty();
        if (!qualifies) {
            m_enabled = false;
            return;
        }
        // Made in its place in the list: a page has a hole per text.
        HoleSpan const& span
            = spans.emplace_back(HoleSpan { text.text_span->start, text.text_span->start + text.text_span->length });
        TemplateHole& hole = holes.emplace_back();
        hole.node = node;
        hole.is_text = 1;
        hole.elements.assign(built->begin(), built->end());
        hole.span_text.assign(m_source.substr(span.start, span.end - span.start));
    }

    Document const& m_document;
    tamsin::ParseTree const& m_tree;
    std::string_view m_source;
    std::set<std::string, std::less<>> m_bracket_names;
    bool m_enabled { true };
};

std::set<std::string, std::less<>> bracket_names(std::string_view source)
{
    std::set<std::string, std::less<>> names;
    auto is_name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':'
            || c == '_';
    };
    for (std::size_t i = source.find('['); i != std::string_view::npos; i = source.find('[', i + 1)) {
        std::size_t end = i + 1;
        while (end < source.size() && is_name_byte(source[end])) {
            ++end;
        }
        if (end > i + 1) {
            names.emplace(source.substr(i + 1, end - i - 1));
        }
    }
    return names;
}

}

void Document::finish_element_tree()
{
    m_holes_before = m_hole_index.template_holes.size();
    m_hole_index = {};
    m_hole_index_due = parse_tree ? 1 : 0;
    patching.element_holes.clear();
    patching.holes_changed = 0;
}

void Document::build_hole_index() const
{
    // `finish_element_tree` leaves the index due only with a parse tree, which stays until
    // the index is asked for.
    BASE_CHECK(parse_tree && "the parse tree of a due hole index");
    m_hole_index_due = 0;
    HoleIndex& index = m_hole_index;
    HoleWalker walker(*this, *parse_tree, bracket_names(source));
    // OPTIMIZATION: a first template has mostly a hole per text and one per class
    // attribute: room for one per node built, so that the large candidates are not moved
    // again and again while the list grows.
    walker.spans.reserve(std::max(m_holes_before, node_elements.size()));
    walker.holes.reserve(std::max(m_holes_before, node_elements.size()));
    if (!walker.walk()) {
        return;
    }
    std::vector<HoleSpan>& spans = walker.spans;
    std::vector<TemplateHole>& holes = walker.holes;
    auto by_start = [](HoleSpan const& x, HoleSpan const& y) { return x.start < y.start; };
    // The walk goes in document order, so the candidates are nearly always in order already;
    // else both lists take the order of a stable sort of the spans.
    if (!std::is_sorted(spans.begin(), spans.end(), by_start)) {
        std::vector<std::size_t> order(spans.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(
            order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return by_start(spans[x], spans[y]); });
        std::vector<HoleSpan> sorted_spans;
        std::vector<TemplateHole> sorted_holes;
        sorted_spans.reserve(order.size());
        sorted_holes.reserve(order.size());
        for (std::size_t i : order) {
            sorted_spans.push_back(spans[i]);
            sorted_holes.push_back(std::move(holes[i]));
        }
        spans = std::move(sorted_spans);
        holes = std::move(sorted_holes);
    }
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start == spans[i - 1].start) {
            ++index.duplicate_hole_starts;
        }
    }
    std::size_t position = 0;
    index.literal_pieces.reserve(spans.size() + 1);
    std::size_t taken = 0;
    for (; taken < spans.size() && spans[taken].start >= position; ++taken) {
        index.literal_pieces.emplace_back(source, position, spans[taken].start - position);
        position = spans[taken].end;
    }
    // A hole that starts inside the one before it leaves the index off, with the holes and
    // pieces before it kept.
    holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(taken), holes.end());
    index.template_holes = std::move(holes);
    if (taken < spans.size()) {
        return;
    }
    index.literal_pieces.emplace_back(source, position);
    for (std::uint64_t i = 0; i < index.template_holes.size(); ++i) {
        if (index.template_holes[i].node) {
            // OPTIMIZATION: the holes stand in source order, which is mostly their nodes'
            // order, so the end is tried first as the place of a new entry.
            index.node_holes.try_emplace(index.node_holes.end(), *index.template_holes[i].node)->second.push_back(i);
        }
    }
    index.holes_ready = 1;
}

}
