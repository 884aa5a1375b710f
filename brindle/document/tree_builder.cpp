#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <span>

#include "base/check.h"
#include "base/text_bytes.h"
#include "brindle/document/document.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/tamsin/tag_id.h"

namespace brindle::document {

using namespace element;

namespace {

using base::before_nul;

// The tags the builders test every element against, as constants: `tag_of` searches the
// name table when it is not folded.
constexpr tamsin::TagId tag_script = tamsin::tag_of("script");
constexpr tamsin::TagId tag_style = tamsin::tag_of("style");
constexpr tamsin::TagId tag_title = tamsin::tag_of("title");
constexpr tamsin::TagId tag_noscript = tamsin::tag_of("noscript");
constexpr tamsin::TagId tag_textarea = tamsin::tag_of("textarea");
constexpr tamsin::TagId tag_img = tamsin::tag_of("img");
constexpr tamsin::TagId tag_canvas = tamsin::tag_of("canvas");
constexpr tamsin::TagId tag_svg = tamsin::tag_of("svg");

// The name an attribute is kept under: a foreign attribute the parser moved into the xlink,
// xml or xmlns namespace keeps its prefix ("xlink:href", "xml:lang", "xmlns:xlink"), so that
// it neither takes nor loses the place of an attribute of the same local name.
std::string stored_attribute_name(tamsin::Attribute const& attribute)
{
    std::string_view const name = before_nul(attribute.name);
    switch (attribute.ns) {
    case tamsin::AttributeNamespace::XLink:
        return "xlink:" + std::string(name);
    case tamsin::AttributeNamespace::Xml:
        return "xml:" + std::string(name);
    case tamsin::AttributeNamespace::Xmlns:
        return name == "xmlns" ? std::string(name) : "xmlns:" + std::string(name);
    case tamsin::AttributeNamespace::None:
        break;
    }
    return std::string(name);
}

using AttributeMap = std::map<std::string, std::string, std::less<>>;

// `Document::append_child(parent, child)` of each of `made` in turn.
// OPTIMIZATION: a word or space record made for the parent's text joins an element of an
// HTML kind other than a table as `append_child` would take it, without the checks that
// such a record always passes: it has no parent and no children, and is not the parent.
// A page has a record per word.
void append_built(Document& document, ElementId parent, std::span<ElementId const> made)
{
    std::uint8_t const kind = document.element(parent).kind;
    if (kind > last_html_kind || kind == kind_table) {
        for (ElementId child : made) {
            document.append_child(parent, child);
        }
        return;
    }
    auto takes_fresh = [&](ElementId child) {
        ElementRecord const& record = document.element(child);
        return (record.kind == kind_text || record.kind == kind_space) && !record.parent && child != parent;
    };
    // A text's records, the usual list (each made once, so none stands twice), join the
    // children in one insert.
    if (std::all_of(made.begin(), made.end(), takes_fresh)) {
        for (ElementId child : made) {
            document.element(child).parent = parent;
        }
        std::vector<ElementId>& children = document.element(parent).children;
        children.insert(children.end(), made.begin(), made.end());
        return;
    }
    for (ElementId child : made) {
        if (!takes_fresh(child)) {
            document.append_child(parent, child);
            continue;
        }
        document.element(child).parent = parent;
        document.element(parent).children.push_back(child);
    }
}

// Whether a text handed to `append_text_record` may still hold a NUL byte.
enum class MayHoldNul : std::uint8_t { No, Yes };

// `document.create_element_record(text, kind == kind_space)` for a word or space record
// (`kind`) of a page's text; `MayHoldNul::No` when the caller knows `text` holds no NUL.
// OPTIMIZATION: a fresh record is built in place with its style and text in one step,
// without the kind dispatch and the text's second write: a page has a record per word.
// A released or recycled id still goes through `create_element`.
ElementId append_text_record(Document& document, std::string_view text, std::uint8_t kind, MayHoldNul may_hold_nul)
{
    if (!document.free_ids.empty()) [[unlikely]] {
        return document.create_element_record(text, kind == kind_space);
    }
    // The same shared initial record `create_element` gives text and space records.
    static SharedStyle const text_initial = SharedStyle::initial_with_display(display_inline_text);
    BASE_CHECK(document.elements.size() < UINT32_MAX);
    document.elements.emplace_back(kind, text_initial, may_hold_nul == MayHoldNul::No ? text : before_nul(text));
    auto const id = static_cast<ElementId>(document.elements.size() - 1);
    document.note_recycle_candidate(id);
    return id;
}

// A text of more pieces (or decoded bytes) than this gives the list's room back once its
// records are made.
constexpr std::size_t large_piece_list = 4096;

// `node_elements[node] = std::move(ids)`.
// OPTIMIZATION: a build meets its nodes mostly in ascending order, so the end is tried
// first as the place of the entry, without a search from the map's root.
void note_node_elements(
    absl::btree_map<std::uint64_t, NodeElementIds>& node_elements, std::uint64_t node, NodeElementIds ids)
{
    node_elements.insert_or_assign(node_elements.end(), node, std::move(ids));
}

// The id every name table has for a known tag's name when the name is built in and
// lower-case (as `Element::set_tag_name` would intern it).
// OPTIMIZATION: an element of a known tag is named without a look-up in the shared table,
// which takes its lock; a page makes an element per tag.
std::optional<std::uint32_t> known_tag_id(tamsin::TagId tag)
{
    static constexpr std::uint32_t none = UINT32_MAX;
    static constexpr auto ids = [] {
        std::array<std::uint32_t, tamsin::tag_unknown> found {};
        for (std::size_t i = 0; i < found.size(); ++i) {
            found[i] = none;
            std::string_view const tag_name = tamsin::html_tag_names[i];
            if (std::any_of(tag_name.begin(), tag_name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
                continue;
            }
            for (std::uint32_t name = 0; name < string_id::builtin_names.size(); ++name) {
                if (string_id::builtin_names[name] == tag_name) {
                    found[i] = name;
                    break;
                }
            }
        }
        return found;
    }();
    if (tag >= ids.size() || ids[tag] == none) {
        return std::nullopt;
    }
    return ids[tag];
}

// The name of an element node: the parser's for a known tag, else read from the start
// tag's source (after "<", up to white space other than CR, or "/"), which is written
// back into the node's span.
std::string tag_name_of(tamsin::ElementContent& content, std::string_view source)
{
    if (content.tag < tamsin::tag_unknown) {
        return std::string(tamsin::html_tag_names[content.tag]);
    }
    if (!content.start_tag_span || content.start_tag_span->length == 0) {
        return {};
    }
    tamsin::SourceSpan span = *content.start_tag_span;
    if (span.start >= source.size()) {
        return {};
    }
    std::string_view tag = source.substr(span.start, std::min(span.length, source.size() - span.start));
    std::size_t start = 1;
    std::size_t end = tag.size();
    if (tag.size() > 1 && tag[1] == '/') {
        start = 2;
        end = tag.size() - 1;
    } else {
        std::size_t stop = tag.find_first_of("\t\n\f /", 1);
        end = stop == std::string_view::npos ? tag.size() - 1 : stop;
    }
    if (end <= start) {
        return {};
    }
    content.start_tag_span = tamsin::SourceSpan { span.start + start, end - start };
    return std::string(tag.substr(start, end - start));
}

}

void Document::build_elements(EngineContext& context, tamsin::ParseTree& tree, std::uint64_t node_index,
    std::vector<ElementId>& output, bool split_text)
{
    tamsin::ParserNode& node = tamsin::node_at(tree.nodes, node_index);
    switch (node.type) {
    case tamsin::NodeType::Element: {
        tamsin::ElementContent& content = tamsin::element_content(tree.nodes, node_index);
        std::size_t const child_count = content.children.size();
        AttributeMap attributes;
        for (tamsin::Attribute const& attribute : content.attributes) {
            attributes[stored_attribute_name(attribute)] = std::string(before_nul(attribute.value));
        }
        std::string tag = tag_name_of(content, source);
        if (tag.empty()) {
            return;
        }
        if (build_depth >= tree_depth_limit || built_elements >= tree_element_limit) {
            context.container.report_limit(build_depth >= tree_depth_limit ? "depth" : "elements");
            limit_reached = 1;
            return;
        }
        bool is_svg = content.ns == tamsin::ElementNamespace::Svg;
        if (context.container.accept_element(tag, is_svg, attributes) == 0) {
            return;
        }
        // A style's text is only ever read whole: kept as one record, as a script's is, a
        // large sheet does not become a record per word.
        bool keeps_text_whole = content.tag == tag_script || content.tag == tag_style;
        ElementId id
            = create_html_element(*context.names, before_nul(tag), std::move(attributes), known_tag_id(content.tag));
        ++built_elements;
        if (building) {
            note_node_elements(node_elements, node_index, { id });
        }
        ++build_depth;
        // OPTIMIZATION: each child's records are made at the end of `output` and taken off
        // again once attached: one list for the whole build instead of one per element. The
        // child list is read again for every child, as the build holds no reference into
        // the tree's nodes.
        std::size_t const mark = output.size();
        // OPTIMIZATION: room for a record per child node at once, the usual count, instead
        // of a list grown child by child; only where the children join `children`.
        if (std::uint8_t const kind = element(id).kind; child_count > 1 && is_html_kind(kind) && kind != kind_table) {
            element(id).children.reserve(child_count);
        }
        for (std::size_t i = 0; i < child_count; ++i) {
            std::uint64_t const child = tamsin::element_content(tree.nodes, node_index).children[i];
            build_elements(context, tree, child, output, split_text && !keeps_text_whole);
            append_built(*this, id, std::span<ElementId const>(output).subspan(mark));
            output.resize(mark);
        }
        --build_depth;
        output.push_back(id);
        return;
    }
    case tamsin::NodeType::Text: {
        std::string_view text = before_nul(std::string_view(tamsin::text_content(tree.nodes, node_index).text));
        std::size_t first = output.size();
        if (split_text) {
            // The pieces' list is kept from text to text: a page has a text per run of words.
            static thread_local TextPieces pieces;
            context.container.split_text(text, pieces);
            // OPTIMIZATION: a piece that lies in `text` (every piece of an ASCII text, with the
            // default splitter) holds no NUL, as `text` stops before the first; a page has a
            // piece per word.
            char const* const text_end = text.data() + text.size();
            for (TextPieces::Piece const& piece : pieces.pieces) {
                bool const in_text = std::less_equal<> {}(text.data(), piece.text.data())
                    && std::less_equal<> {}(piece.text.data() + piece.text.size(), text_end);
                output.push_back(append_text_record(*this, piece.text, piece.is_space ? kind_space : kind_text,
                    in_text ? MayHoldNul::No : MayHoldNul::Yes));
            }
            if (pieces.pieces.capacity() > large_piece_list || pieces.decoded.capacity() > large_piece_list)
                [[unlikely]] {
                pieces = {};
            }
        } else {
            output.push_back(create_element_record(text, false));
        }
        if (building) {
            note_node_elements(
                node_elements, node_index, NodeElementIds(output.begin() + std::ptrdiff_t(first), output.end()));
        }
        return;
    }
    case tamsin::NodeType::CdataSection:
    case tamsin::NodeType::Comment: {
        std::string_view text = before_nul(std::string_view(tamsin::text_content(tree.nodes, node_index).text));
        ElementId id = create_element(node.type == tamsin::NodeType::Comment ? kind_comment : kind_cdata);
        elements[id].text += text;
        output.push_back(id);
        return;
    }
    case tamsin::NodeType::WhitespaceText: {
        std::string_view text = before_nul(std::string_view(tamsin::text_content(tree.nodes, node_index).text));
        // Every byte is before the first NUL.
        for (char byte : text) {
            output.push_back(append_text_record(*this, std::string_view(&byte, 1), kind_space, MayHoldNul::No));
        }
        return;
    }
    default:
        // Documents and templates make nothing here; a template's content is never built.
        return;
    }
}

namespace {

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
                auto built = built_for(at.node);
                if (built == m_document.node_elements.end()) {
                    continue;
                }
                attribute_holes(at.node, content, built->second);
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
    using BuiltEntry = decltype(Document::node_elements)::const_iterator;

    // `m_document.node_elements.find(node)`.
    // OPTIMIZATION: the walk meets the built nodes mostly in the order of their indices, as
    // the build did, so the entries next to the one after the last one found are tried
    // before a search: the walk passes over the text of a title or style, and a parser
    // node made out of source order comes a step or two before or after its place.
    BuiltEntry built_for(std::uint64_t node)
    {
        auto const& built = m_document.node_elements;
        BuiltEntry found = m_next_built != built.end() && m_next_built->first == node ? m_next_built : find_near(node);
        if (found != built.end()) {
            m_next_built = std::next(found);
        }
        return found;
    }

    // `m_document.node_elements.find(node)`, tried first within `near_steps` entries of
    // `m_next_built` on either side. Out of line, so that the usual hit stays in the walk.
    [[gnu::noinline]] BuiltEntry find_near(std::uint64_t node) const
    {
        constexpr int near_steps = 4;
        auto const& built = m_document.node_elements;
        BuiltEntry at = m_next_built;
        for (int step = 0; step < near_steps && at != built.end() && at->first <= node; ++step, ++at) {
            if (at->first == node) {
                return at;
            }
        }
        at = m_next_built;
        for (int step = 0; step < near_steps && at != built.begin(); ++step) {
            --at;
            if (at->first == node) {
                return at;
            }
            if (at->first < node) {
                break;
            }
        }
        return built.find(node);
    }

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

    void attribute_holes(std::uint64_t node, tamsin::ElementContent const& content, NodeElementIds const& built)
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
                prefixed = stored_attribute_name(attribute);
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
        auto built = built_for(node);
        bool qualifies = text.text_span && text.text_span->length > 0
            && text.text_span->start + text.text_span->length < m_source.size()
            && m_source[text.text_span->start + text.text_span->length] == '<'
            && built != m_document.node_elements.end() && !built->second.empty();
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
        hole.elements = built->second;
        hole.span_text.assign(m_source.substr(span.start, span.end - span.start));
    }

    Document const& m_document;
    tamsin::ParseTree const& m_tree;
    std::string_view m_source;
    std::set<std::string, std::less<>> m_bracket_names;
    bool m_enabled { true };
    BuiltEntry m_next_built { m_document.node_elements.begin() };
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
