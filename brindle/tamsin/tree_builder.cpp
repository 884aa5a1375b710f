#include "brindle/tamsin/tree_builder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/failure_texts.h"
#include "brindle/tamsin/tag_name.h"

namespace brindle::tamsin {

using namespace tag;

namespace {

// How many times `byte` occurs in `text`. OPTIMIZATION: sixteen bytes a step where
// SSE2 is there (every x86-64), each byte lane counting up to 255 blocks before the
// lanes are summed; a memchr per hit costs a call each.
std::size_t count_byte(std::string_view text, char byte)
{
    std::size_t total = 0;
    std::size_t i = 0;
    auto n = text.size();
#if defined(__SSE2__)
    auto const needle = _mm_set1_epi8(byte);
    while (n - i >= 16) {
        auto blocks = std::min<std::size_t>((n - i) / 16, 255);
        auto lanes = _mm_setzero_si128();
        auto hits = [&](std::size_t at) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + at)), needle);
        };
        std::size_t b = 0;
        // Four blocks a step: their hits (0 or -1 a lane each) add up before the lanes.
        for (; b + 4 <= blocks; b += 4, i += 64) {
            auto four = _mm_add_epi8(_mm_add_epi8(hits(i), hits(i + 16)), _mm_add_epi8(hits(i + 32), hits(i + 48)));
            lanes = _mm_sub_epi8(lanes, four);
        }
        for (; b < blocks; ++b, i += 16) {
            lanes = _mm_sub_epi8(lanes, hits(i));
        }
        auto sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        total
            += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < n; ++i) {
        total += text[i] == byte ? 1 : 0;
    }
    return total;
}

// The parse's error list, capped: a page of an error per byte would otherwise take a
// record per byte (tens of bytes each, more with the open-element tags). The HTML
// standard sets no cap; the first thousand errors say what a reader needs to see.
ErrorList& with_parse_limit(ErrorList& errors)
{
    errors.limit = max_parse_errors;
    return errors;
}

}

TreeBuilder::TreeBuilder(std::string_view input, ParseOutput& output)
    : m_input(input)
    , m_output(output)
    , m_nodes(output.nodes)
    , m_errors(with_parse_limit(output.errors))
    , m_counters(output.counters)
    , m_tokenizer(input, output.errors, output.counters, output.nodes.arena())
    , m_token(output.nodes.arena())
    , m_copy_limit(static_cast<std::uint64_t>(input.size()) + copy_allowance)
    , m_open_tag_budget(input.size() + open_tag_allowance)
{
    // OPTIMIZATION: an element per start tag and a text node per end tag, and some
    // implied ones: reserving them spares the moves of a growing array. Pages that
    // are never filled are never touched.
    auto tags = count_byte(input, '<');
    m_nodes.reserve(tags + tags / 2 + 16);
    auto& document = m_nodes.emplace_back();
    m_node_count = m_nodes.size();
    document.type = NodeType::Document;
    document.origin_flags = origin::parser_inserted;
    document.content.emplace<DocumentRecord>();
}

bool TreeBuilder::record_tree_error()
{
    // A hostile page can raise an error per byte: past the cap, none is even made.
    if (m_errors.is_full()) {
        m_errors.count_dropped();
        return false;
    }
    TreeConstructionDetail detail;
    detail.token_type = static_cast<std::uint32_t>(m_token.type);
    detail.tag = (m_token.type == TokenType::StartTag || m_token.type == TokenType::EndTag) ? m_token.tag : tag_unknown;
    detail.insertion_mode = static_cast<std::uint32_t>(m_mode);
    // DEVIATION: the tags of the open elements are kept while the parse has stored
    // fewer of them than its input has bytes (plus 64 Ki); past that an error keeps
    // an empty list. Every error is still recorded, but a hostile page of many errors
    // under a deep stack can no longer make the list hundreds of times its own size.
    if (m_open_elements.size() <= m_open_tag_budget) {
        m_open_tag_budget -= m_open_elements.size();
        detail.open_tags.reserve(m_open_elements.size());
        for (auto index : m_open_elements) {
            detail.open_tags.push_back(element(index).tag);
        }
    } else {
        m_open_tag_budget = 0;
    }
    std::optional<std::size_t> offset;
    if (m_token.source_span) {
        offset = m_token.source_span->start;
    }
    return m_errors.record(
        ParseError { offset, ParseErrorKind::TreeConstruction, m_token.position, std::move(detail) });
}

// Node tests.

namespace {

constexpr TagSet special_set {
    { address, applet, area, article, aside, base, basefont, bgsound, blockquote, body, br, button, caption, center,
        col, colgroup, dd, details, dir, div, dl, dt, embed, fieldset, figcaption, figure, footer, form, frame,
        frameset, h1, h2, h3, h4, h5, h6, head, header, hgroup, hr, html, iframe, img, input, li, link, listing,
        marquee, menu, meta, nav, noembed, noframes, noscript, object, ol, p, param, plaintext, pre, script, section,
        select, style, summary, table, tbody, td, template_, textarea, tfoot, th, thead, title, tr, ul, wbr, xmp },
    { mi, mo, mn, ms, mtext, annotation_xml }, { foreignobject, desc }
};
constexpr TagSet default_scope { { html, table, td, th, caption, template_, marquee, object, applet },
    { mi, mo, mn, ms, mtext, annotation_xml }, { foreignobject, desc, title } };
constexpr TagSet list_item_scope { { html, table, td, th, caption, template_, marquee, object, applet, ol, ul },
    { mi, mo, mn, ms, mtext, annotation_xml }, { foreignobject, desc, title } };
constexpr TagSet button_scope { { html, table, td, th, caption, template_, marquee, object, applet, button },
    { mi, mo, mn, ms, mtext, annotation_xml }, { foreignobject, desc, title } };
constexpr TagSet table_scope { { html, table, template_ } };
constexpr TagSet select_scope { { optgroup, option } };
constexpr TagSet whole_stack({ html });
constexpr TagSet implied_end_tags { { dd, dt, li, optgroup, option, p, rb, rp, rt, rtc } };
constexpr TagSet implied_end_tags_thorough { { caption, colgroup, dd, dt, head, li, optgroup, option, p, rp, rt, rtc,
    tbody, td, tfoot, th, tr } };
constexpr TagSet foster_targets { { table, tbody, tfoot, thead, tr } };

}

bool TreeBuilder::is_special(NodeIndex index) const { return node_in_set(index, special_set); }

bool TreeBuilder::is_special_tag(TagId tag, ElementNamespace ns) { return special_set.contains(tag, ns); }

bool TreeBuilder::has_end_tag_name(NodeIndex index) const
{
    return same_written_tag_name(written_tag_name(m_input, element_content(m_nodes, index).start_tag_span),
        written_tag_name(m_input, m_token.source_span));
}

NodeIndex TreeBuilder::required_current_node() const
{
    if (m_open_elements.empty()) {
        fatal(text_open_element);
    }
    return m_open_elements.back();
}

bool TreeBuilder::is_on_stack(NodeIndex index) const
{
    // OPTIMIZATION: from the top, where the elements asked about usually are.
    return std::find(m_open_elements.rbegin(), m_open_elements.rend(), index) != m_open_elements.rend();
}

bool TreeBuilder::template_is_open() const { return scope_has({ template_ }, false, whole_stack); }

// Tree primitives.

NodeIndex TreeBuilder::new_node(NodeType type, std::uint32_t flags)
{
    auto& node = m_nodes.emplace_back();
    node.type = type;
    node.origin_flags = flags;
    return m_node_count++;
}

// A list with room to spare (the general steps grow theirs) is not taken whole: its
// entries move to one of their exact size, so that the arena holds no slack, and the
// token keeps its room for the next tag.
void TreeBuilder::take_start_tag_attributes(ElementContent& e)
{
    auto& attributes = m_token.attributes;
    e.attributes.assign(std::make_move_iterator(attributes.begin()), std::make_move_iterator(attributes.end()));
    attributes.clear();
}

NodeIndex TreeBuilder::copy_element(NodeIndex index, std::uint32_t reason)
{
    auto const& source_node = node_at(m_nodes, index);
    if (!source_node.is_element()) {
        fatal(typed_text(text_node_of_type, static_cast<std::uint32_t>(source_node.type), text_read_as_element));
    }
    auto type = source_node.type;
    auto flags = (source_node.origin_flags & ~(origin::parser_inserted | origin::end_implied)) | reason
        | origin::parser_inserted;
    // The new node may move the array: take what it needs first.
    auto copy = new_node(type, flags);
    auto const& source = std::get<ElementContent>(m_nodes[index].content);
    auto& e = m_nodes[copy].content.emplace<ElementContent>(m_nodes.arena());
    e.start_tag_span = source.start_tag_span;
    e.end_tag_span = source.end_tag_span;
    e.tag = source.tag;
    e.ns = source.ns;
    e.start_position = source.start_position;
    e.end_position = source.end_position;
    e.attributes.reserve(source.attributes.size());
    for (auto const& a : source.attributes) {
        Attribute attribute = a;
        attribute.name = std::string(cut_at_nul(a.name));
        attribute.value = std::string(cut_at_nul(a.value));
        e.attributes.push_back(std::move(attribute));
    }
    if (owns_memory(e.attributes)) {
        m_nodes.note_owner(copy);
    }
    std::uint64_t charge = (source.start_tag_span ? source.start_tag_span->length : 0) + 128;
    m_copy_budget = (m_copy_budget > UINT64_MAX - charge) ? UINT64_MAX : m_copy_budget + charge;
    return copy;
}

namespace {

// The key under which attribute names compare: cut at the first NUL, ASCII lowered.
std::string attribute_key(std::string_view name)
{
    std::string key(cut_at_nul(name));
    for (auto& c : key) {
        c = to_ascii_lower(c);
    }
    return key;
}

}

void TreeBuilder::merge_start_tag_attributes(NodeIndex target)
{
    auto& t = m_token.expect_start_tag();
    auto& e = element(target);
    // A set of the names, so that merging many attributes into many stays linear.
    absl::flat_hash_set<std::string> names;
    for (auto const& a : e.attributes) {
        names.insert(attribute_key(a.name));
    }
    for (auto& a : t.attributes) {
        if (names.insert(attribute_key(a.name)).second) {
            e.attributes.push_back(std::move(a));
        }
    }
    if (owns_memory(e.attributes)) {
        m_nodes.note_owner(target);
    }
    t.attributes.clear();
}

void TreeBuilder::add_pending_character(std::int32_t code_point, TokenType type)
{
    if (pending_empty()) {
        m_pending_offset = m_token.source_span ? std::optional<std::size_t>(m_token.source_span->start) : std::nullopt;
        m_pending_position = m_token.position;
    } else if (m_pending_run_length != 0) {
        materialize_pending_run();
    }
    append_utf8(m_pending_text, code_point);
    if (type == TokenType::Cdata) {
        m_pending_type = NodeType::CdataSection;
    } else if (type == TokenType::Character && m_pending_type != NodeType::CdataSection) {
        m_pending_type = NodeType::Text;
    }
}

void TreeBuilder::add_pending_run_slow()
{
    if (pending_empty()) {
        m_pending_offset = m_token.source_span->start;
        m_pending_position = m_token.position;
        m_pending_text.append(m_token.run_decoded);
    } else {
        if (m_pending_run_length != 0) {
            materialize_pending_run();
        }
        m_pending_text.append(m_token.run_text(m_input));
    }
    if (m_token.run_characters > 0 && m_pending_type != NodeType::CdataSection) {
        m_pending_type = NodeType::Text;
    }
}

void TreeBuilder::materialize_pending_run()
{
    m_pending_text.append(m_input.substr(m_pending_run_start, m_pending_run_length));
    m_pending_run_length = 0;
}

// The node of the pending text, not yet in the tree; the pending text is emptied.
// Forced inline: both roads of `insert_pending_text` make one, the usual one
// with the rest of its steps.
[[gnu::always_inline]] inline NodeIndex TreeBuilder::make_pending_text_node(NodeType type)
{
    // OPTIMIZATION: the node takes a copy of exactly its size and the pending buffer
    // keeps its capacity, so a long text costs one allocation, not a growing buffer per
    // node. A pending run's bytes are in the input, and the buffer is empty meanwhile.
    bool in_buffer = m_pending_run_length == 0;
    auto text = in_buffer ? std::string_view(m_pending_text)
                          : std::string_view(m_input.data() + m_pending_run_start, m_pending_run_length);
    // The bytes from the text's start that may be read: a string's room and its terminator,
    // or the rest of the input.
    auto readable = in_buffer ? m_pending_text.capacity() + 1 : m_input.size() - m_pending_run_start;
    auto index = m_node_count++;
    auto& content = *std::get_if<TextContent>(
        &m_nodes.emplace_back(type, 0, std::in_place_type<TextContent>, m_nodes.arena(), text, readable).content);
    content.start_position = m_pending_position;
    if (m_pending_offset) {
        auto start = *m_pending_offset;
        auto end = m_token.source_span ? m_token.source_span->start : start;
        content.text_span.emplace(SourceSpan { start, end >= start ? end - start : 0 });
    }
    if (in_buffer) {
        m_pending_text.clear();
    } else {
        m_pending_run_length = 0;
    }
    return index;
}

void TreeBuilder::insert_pending_text()
{
    // The caller has checked that the buffer is not empty.
    auto type = m_pending_type;
    m_pending_type = NodeType::WhitespaceText;
    // OPTIMIZATION: the usual place, after the last child of the current node, on a
    // road of its own: the current node is an element, never the document.
    if (!m_foster_parenting && !m_open_elements.empty() && m_html_element) [[likely]] {
        auto parent = m_open_elements.back();
        append_new_node(make_pending_text_node(type), parent);
        return;
    }
    auto place = insertion_place(std::nullopt);
    // The document takes no text: dropped.
    if (place.parent == 0) {
        m_pending_text.clear();
        m_pending_run_length = 0;
        return;
    }
    insert_new_node(make_pending_text_node(type), place.parent, place.position);
}

NodeIndex TreeBuilder::insert_tag_element(TagId tag, std::uint32_t flags)
{
    NodeIndex index = 0;
    new_node_of<ElementContent>((tag == template_) ? NodeType::TemplateElement : NodeType::Element,
        flags | origin::parser_inserted, index, m_nodes.arena(), tag, ElementNamespace::Html, std::nullopt,
        m_token.position);
    // Text read before the tag goes in first.
    flush_pending_text();
    auto place = insertion_place();
    insert_new_node(index, place.parent, place.position);
    m_open_elements.push_back(index, OpenElementStack::key_of(tag, ElementNamespace::Html));
    return index;
}

NodeIndex TreeBuilder::insert_token_element() { return insert_token_element_inline(); }

void TreeBuilder::insert_and_pop()
{
    insert_token_element();
    pop_required();
    m_self_closing_acknowledged = true;
}

void TreeBuilder::text_element(TokenizerState state)
{
    insert_token_element();
    m_tokenizer.set_state(state);
    m_original_mode = m_mode;
    m_mode = Mode::Text;
}

NodeIndex TreeBuilder::pop_required() { return pop_required_inline(); }

void TreeBuilder::pop_open_failed() { fatal(text_open_element); }

void TreeBuilder::pop_until_popped(TagId tag)
{
    while (true) {
        auto n = pop_required();
        if (node_is(n, tag)) {
            return;
        }
    }
}

void TreeBuilder::pop_until_node_popped(NodeIndex node)
{
    while (pop_required() != node) { }
}

void TreeBuilder::insert_comment(NodeIndex parent)
{
    flush_pending_text();
    NodeIndex index = 0;
    auto& content = new_node_of<TextContent>(NodeType::Comment, 0, index, m_nodes.arena(), m_token.comment);
    m_token.comment.clear();
    content.text_span = m_token.source_span;
    content.start_position = m_token.position;
    add_child(m_nodes, parent, index);
}

void TreeBuilder::drop_token()
{
    if (m_token.type == TokenType::StartTag) {
        m_token.attributes.clear();
    } else if (m_token.type == TokenType::Comment) {
        m_token.comment.clear();
    }
}

void TreeBuilder::remove_from_stack(NodeIndex node)
{
    auto it = std::find(m_open_elements.begin(), m_open_elements.end(), node);
    if (it != m_open_elements.end()) {
        m_open_elements.erase_at(static_cast<std::size_t>(it - m_open_elements.begin()));
    }
}

// HTML, "reset the insertion mode appropriately", without the fragment case.
void TreeBuilder::reset_insertion_mode()
{
    for (std::size_t i = m_open_elements.size(); i-- > 0;) {
        auto node = m_open_elements[i];
        bool last = i == 0;
        if (namespace_of(node) != ElementNamespace::Html) {
            if (last) {
                m_mode = Mode::InBody;
                return;
            }
            continue;
        }
        auto t = element(node).tag;
        if (t == select) {
            for (std::size_t j = i; j-- > 0;) {
                if (j == 0) {
                    break;
                }
                if (node_is(m_open_elements[j], template_)) {
                    break;
                }
                if (node_is(m_open_elements[j], table)) {
                    m_mode = Mode::InSelectInTable;
                    return;
                }
            }
            m_mode = Mode::InSelect;
            return;
        }
        if ((t == td || t == th) && !last) {
            m_mode = Mode::InCell;
            return;
        }
        switch (t) {
        case tr:
            m_mode = Mode::InRow;
            return;
        case tbody:
        case thead:
        case tfoot:
            m_mode = Mode::InTableBody;
            return;
        case caption:
            m_mode = Mode::InCaption;
            return;
        case colgroup:
            m_mode = Mode::InColumnGroup;
            return;
        case table:
            m_mode = Mode::InTable;
            return;
        case template_:
            m_mode = m_template_modes.empty() ? Mode::InBody : m_template_modes.back();
            return;
        case body:
            m_mode = Mode::InBody;
            return;
        case frameset:
            m_mode = Mode::InFrameset;
            return;
        case html:
            m_mode = m_head_element ? Mode::AfterHead : Mode::BeforeHead;
            return;
        default:
            break;
        }
        if (t == head && !last) {
            m_mode = Mode::InHead;
            return;
        }
        if (last) {
            m_mode = Mode::InBody;
            return;
        }
    }
    m_mode = Mode::InBody;
}

// Open elements and active formatting elements.

bool TreeBuilder::scope_has(std::initializer_list<TagId> tags, bool inverted, TagSet const& boundary) const
{
    for (std::size_t i = m_open_elements.size(); i-- > 0;) {
        auto key = m_open_elements.key(i);
        auto tag = OpenElementStack::tag_of_key(key);
        auto ns = OpenElementStack::namespace_of_key(key);
        if (ns == ElementNamespace::Html && std::find(tags.begin(), tags.end(), tag) != tags.end()) {
            return true;
        }
        bool in_set = boundary.contains(tag, ns);
        if (in_set != inverted) {
            return false;
        }
    }
    return false;
}

// `scope_has` for one HTML tag and a boundary set: one key compare per element.
bool TreeBuilder::scope_has_tag(TagId tag, TagSet const& boundary) const
{
    auto wanted = OpenElementStack::key_of(tag, ElementNamespace::Html);
    for (std::size_t i = m_open_elements.size(); i-- > 0;) {
        auto key = m_open_elements.key(i);
        if (key == wanted) {
            return true;
        }
        if (boundary.contains(OpenElementStack::tag_of_key(key), OpenElementStack::namespace_of_key(key))) {
            return false;
        }
    }
    return false;
}

bool TreeBuilder::in_default_scope(TagId tag) const { return scope_has_tag(tag, default_scope); }
bool TreeBuilder::in_button_scope(TagId tag) const { return scope_has_tag(tag, button_scope); }
bool TreeBuilder::in_list_item_scope(TagId tag) const { return scope_has_tag(tag, list_item_scope); }
bool TreeBuilder::in_table_scope(TagId tag) const { return scope_has_tag(tag, table_scope); }
bool TreeBuilder::in_select_scope(TagId tag) const { return scope_has({ tag }, true, select_scope); }

void TreeBuilder::pop_implied_end_tags(TagId spare)
{
    while (current_node_in(implied_end_tags) && !current_node_is(spare)) {
        pop_required();
    }
}

void TreeBuilder::pop_implied_end_tags_thoroughly()
{
    while (current_node_in(implied_end_tags_thorough)) {
        pop_required();
    }
}

void TreeBuilder::pop_until_in_set(TagSet const& set)
{
    while (!m_open_elements.empty() && !current_node_in(set)) {
        pop_required();
    }
}

void TreeBuilder::close_element(ElementNamespace ns, TagId tag)
{
    pop_implied_end_tags(tag);
    auto matches = [&](NodeIndex n) {
        auto const& e = element(n);
        return e.tag == tag && e.ns == ns;
    };
    if (matches(required_current_node())) {
        pop_required();
        return;
    }
    record_tree_error();
    while (true) {
        auto n = pop_required();
        if (matches(n)) {
            return;
        }
    }
}

void TreeBuilder::close_p_element_slow()
{
    if (in_button_scope(p)) {
        close_element(ElementNamespace::Html, p);
    }
}

void TreeBuilder::close_cell(TagId tag)
{
    pop_implied_end_tags(tag_none);
    if (!current_node_is(tag)) {
        record_tree_error();
    }
    pop_until_popped(tag);
    clear_formatting_to_marker();
    m_mode = Mode::InRow;
}

void TreeBuilder::close_select()
{
    pop_until_popped(select);
    reset_insertion_mode();
}

bool TreeBuilder::close_table()
{
    if (!in_table_scope(table)) {
        return false;
    }
    pop_until_popped(table);
    reset_insertion_mode();
    return true;
}

void TreeBuilder::push_formatting_entry_slow(std::int64_t entry)
{
    if (entry < 0) {
        m_formatting.push_back(-1);
        return;
    }
    // OPTIMIZATION: the usual entry meets none of its tag, namespace and attribute
    // count after the last marker, and so none to compare attributes with.
    auto const& e = element(static_cast<NodeIndex>(entry));
    for (std::size_t i = m_formatting.size(); i-- > 0;) {
        auto other = m_formatting[i];
        if (other < 0) {
            break;
        }
        auto const& o = element(static_cast<NodeIndex>(other));
        if (o.tag == e.tag && o.ns == e.ns && o.attributes.size() == e.attributes.size()) {
            push_formatting_entry_compared(entry);
            return;
        }
    }
    m_formatting.push_back(entry);
}

// HTML, "push onto the list of active formatting elements", with its comparison of
// attributes.
void TreeBuilder::push_formatting_entry_compared(std::int64_t entry)
{
    auto index = static_cast<NodeIndex>(entry);
    auto const& e = element(index);
    std::size_t count = 0;
    std::optional<std::size_t> earliest;
    // OPTIMIZATION: for an element of many attributes, its values by name (the first
    // attribute of each name counts), so that each comparison stays linear.
    absl::flat_hash_map<std::string, std::string_view> values;
    bool use_values = e.attributes.size() > 8;
    if (use_values) {
        for (auto const& a : e.attributes) {
            values.emplace(attribute_key(a.name), cut_at_nul(a.value));
        }
    }
    for (std::size_t i = m_formatting.size(); i-- > 0;) {
        auto other = m_formatting[i];
        if (other < 0) {
            break;
        }
        auto const& o = element(static_cast<NodeIndex>(other));
        if (o.tag != e.tag || o.ns != e.ns || o.attributes.size() != e.attributes.size()) {
            continue;
        }
        bool identical = true;
        for (auto const& a : o.attributes) {
            if (use_values) {
                auto it = values.find(attribute_key(a.name));
                if (it == values.end() || it->second != cut_at_nul(a.value)) {
                    identical = false;
                    break;
                }
                continue;
            }
            std::size_t position = 0;
            if (!find_attribute(e.attributes, a.name, &position)
                || cut_at_nul(e.attributes[position].value) != cut_at_nul(a.value)) {
                identical = false;
                break;
            }
        }
        if (identical) {
            count += 1;
            earliest = i;
        }
    }
    if (count >= 3) {
        m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(*earliest));
    }
    m_formatting.push_back(entry);
}

void TreeBuilder::clear_formatting_to_marker()
{
    while (!m_formatting.empty()) {
        auto entry = m_formatting.back();
        m_formatting.pop_back();
        if (entry < 0) {
            return;
        }
    }
}

// HTML, "reconstruct the active formatting elements".
void TreeBuilder::reconstruct_formatting_elements_slow()
{
    auto last = m_formatting.back();
    if (last < 0 || is_on_stack(static_cast<NodeIndex>(last))) {
        return;
    }
    // Rewind: back to the entry after the last marker or open element.
    std::size_t i = m_formatting.size() - 1;
    while (i > 0) {
        auto entry = m_formatting[i - 1];
        if (entry < 0 || is_on_stack(static_cast<NodeIndex>(entry))) {
            break;
        }
        --i;
    }
    // Advance and create: a copy of each entry from there takes its place.
    for (; i < m_formatting.size(); ++i) {
        auto copy = copy_element(static_cast<NodeIndex>(m_formatting[i]), origin::reconstructed);
        auto place = insertion_place();
        insert_child(m_nodes, copy, place.parent, place.position);
        push_open(copy);
        m_formatting[i] = static_cast<std::int64_t>(copy);
    }
}

bool TreeBuilder::last_formatting_a(std::size_t& position) const
{
    for (std::size_t i = m_formatting.size(); i-- > 0;) {
        auto entry = m_formatting[i];
        if (entry < 0) {
            return false;
        }
        if (node_is(static_cast<NodeIndex>(entry), a)) {
            position = i;
            return true;
        }
    }
    return false;
}

std::optional<std::size_t> TreeBuilder::formatting_position(NodeIndex node) const
{
    for (std::size_t i = m_formatting.size(); i-- > 0;) {
        if (m_formatting[i] == static_cast<std::int64_t>(node)) {
            return i;
        }
    }
    return std::nullopt;
}

// HTML, "appropriate place for inserting a node".
TreeBuilder::Place TreeBuilder::insertion_place(std::optional<NodeIndex> override_target) const
{
    NodeIndex target = 0;
    if (override_target) {
        target = *override_target;
    } else if (!m_open_elements.empty() && m_html_element) {
        target = m_open_elements.back();
    }
    if (!m_foster_parenting || !node_in_set(target, foster_targets)) {
        return { target, -1 };
    }
    // Foster parenting: before the last table, unless a template above it is nearer.
    std::optional<std::size_t> last_template;
    std::optional<std::size_t> last_table;
    for (std::size_t i = m_open_elements.size(); i-- > 0;) {
        if (!last_template && node_is(m_open_elements[i], template_)) {
            last_template = i;
        }
        if (!last_table && node_is(m_open_elements[i], table)) {
            last_table = i;
        }
    }
    if (last_template && (!last_table || *last_table < *last_template)) {
        return { m_open_elements[*last_template], -1 };
    }
    if (!last_template && !last_table) {
        return { m_open_elements.front(), -1 };
    }
    auto table_node = m_open_elements[*last_table];
    auto const& t = node_at(m_nodes, table_node);
    if (t.parent) {
        return { *t.parent, t.sibling_index };
    }
    // The table is not at the bottom: html always is.
    return { m_open_elements[*last_table - 1], -1 };
}

// HTML, "adoption agency algorithm".
void TreeBuilder::adoption_agency(TagId subject)
{
    // A current node of the subject's name that is no formatting entry is only popped.
    if (current_node_is(subject) && !formatting_position(required_current_node())) {
        pop_required();
        return;
    }
    // The outer loop, at most eight times.
    for (int outer = 0; outer < 8; ++outer) {
        // The formatting element: the last entry of the subject after the last marker.
        // DEVIATION: without one the end tag is ignored; the standard would handle it
        // as any other end tag.
        std::optional<std::size_t> f_position;
        for (std::size_t i = m_formatting.size(); i-- > 0;) {
            auto entry = m_formatting[i];
            if (entry < 0) {
                break;
            }
            if (node_is(static_cast<NodeIndex>(entry), subject)) {
                f_position = i;
                break;
            }
        }
        if (!f_position) {
            return;
        }
        auto f = static_cast<NodeIndex>(m_formatting[*f_position]);
        // Not open any more: its entry goes.
        auto f_from_top = std::find(m_open_elements.rbegin(), m_open_elements.rend(), f);
        if (f_from_top == m_open_elements.rend()) {
            record_tree_error();
            m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(*f_position));
            return;
        }
        if (!in_default_scope(subject)) {
            record_tree_error();
            return;
        }
        if (f != required_current_node()) {
            record_tree_error();
        }
        // The furthest block: the first special element above it. Without one, the
        // elements down to the formatting element are popped and that is all.
        auto f_index = static_cast<std::size_t>(m_open_elements.rend() - f_from_top) - 1;
        std::optional<std::size_t> fb_index;
        for (auto i = f_index + 1; i < m_open_elements.size(); ++i) {
            if (is_special(m_open_elements[i])) {
                fb_index = i;
                break;
            }
        }
        if (!fb_index) {
            pop_until_node_popped(f);
            if (auto position = formatting_position(f)) {
                m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(*position));
            }
            return;
        }
        auto fb = m_open_elements[*fb_index];
        auto common_ancestor = m_open_elements[f_index - 1];
        auto bookmark = *f_position + 1;
        // The inner loop: from the furthest block down to the formatting element, each
        // formatting element between them is copied and takes the last node as child.
        auto node = fb;
        auto last_node = fb;
        auto node_index = *fb_index;
        for (int counter = 1;; ++counter) {
            auto it = std::find(m_open_elements.begin(), m_open_elements.end(), node);
            if (it != m_open_elements.end()) {
                node_index = static_cast<std::size_t>(it - m_open_elements.begin());
            }
            node_index -= 1;
            node = m_open_elements[node_index];
            if (node == f) {
                break;
            }
            auto node_entry = formatting_position(node);
            if (node_entry && counter > 3) {
                m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(*node_entry));
                if (*node_entry < bookmark) {
                    bookmark -= 1;
                }
                continue;
            }
            if (!node_entry) {
                m_open_elements.erase_at(node_index);
                continue;
            }
            auto copy = copy_element(node, origin::adoption_copy);
            m_formatting[*node_entry] = static_cast<std::int64_t>(copy);
            m_open_elements.replace_at(node_index, copy, element(copy));
            node = copy;
            if (last_node == fb) {
                bookmark = *node_entry + 1;
            }
            m_nodes[last_node].origin_flags |= origin::adoption_moved;
            detach_node(m_nodes, last_node);
            add_child(m_nodes, node, last_node);
            last_node = node;
        }
        // The last node goes into the common ancestor (or its foster parent).
        detach_node(m_nodes, last_node);
        m_nodes[last_node].origin_flags |= origin::adoption_moved;
        auto place = insertion_place(common_ancestor);
        insert_child(m_nodes, last_node, place.parent, place.position);
        // A copy of the formatting element takes the furthest block's children and
        // becomes its only child.
        auto nf = copy_element(f, origin::adoption_copy);
        m_nodes[f].origin_flags |= origin::end_implied;
        {
            auto moved = std::move(element(fb).children);
            element(fb).children.clear();
            for (auto child : moved) {
                m_nodes[child].parent = nf;
            }
            element(nf).children = std::move(moved);
            add_child(m_nodes, fb, nf);
        }
        // The copy replaces the formatting element in the list, at the bookmark...
        auto f_entry = formatting_position(f);
        if (f_entry) {
            m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(*f_entry));
            if (*f_entry < bookmark) {
                bookmark -= 1;
            }
        }
        if (bookmark > m_formatting.size()) {
            bookmark = m_formatting.size();
        }
        m_formatting.insert(
            m_formatting.begin() + static_cast<std::ptrdiff_t>(bookmark), static_cast<std::int64_t>(nf));
        // ...and on the stack, just above the furthest block.
        remove_from_stack(f);
        auto fb_it = std::find(m_open_elements.begin(), m_open_elements.end(), fb);
        m_open_elements.insert_at(static_cast<std::size_t>(fb_it - m_open_elements.begin()) + 1, nf, element(nf));
    }
}

}
