#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "brindle/tamsin/parser_node.h"
#include "brindle/tamsin/token.h"
#include "brindle/tamsin/tokenizer.h"

namespace brindle::tamsin {

// Insertion modes, in the HTML standard's order.
enum class InsertionMode : std::uint32_t {
    Initial = 0,
    BeforeHtml = 1,
    BeforeHead = 2,
    InHead = 3,
    InHeadNoscript = 4,
    AfterHead = 5,
    InBody = 6,
    Text = 7,
    InTable = 8,
    InTableText = 9,
    InCaption = 10,
    InColumnGroup = 11,
    InTableBody = 12,
    InRow = 13,
    InCell = 14,
    InSelect = 15,
    InSelectInTable = 16,
    InTemplate = 17,
    AfterBody = 18,
    InFrameset = 19,
    AfterFrameset = 20,
    AfterAfterBody = 21,
    AfterAfterFrameset = 22,
};

// A set of tags per namespace: one entry per tag id (153 included), a bit per
// namespace (1 HTML, 2 SVG, 4 MathML).
struct TagSet {
    std::array<std::uint8_t, 154> bits {};

    constexpr TagSet(std::initializer_list<TagId> html, std::initializer_list<TagId> mathml = {},
        std::initializer_list<TagId> svg = {})
    {
        for (auto t : html) {
            bits[t] |= 1;
        }
        for (auto t : svg) {
            bits[t] |= 2;
        }
        for (auto t : mathml) {
            bits[t] |= 4;
        }
    }
    constexpr bool contains(TagId tag, ElementNamespace ns) const
    {
        return tag < 154 && (bits[tag] & (1u << static_cast<std::uint32_t>(ns))) != 0;
    }
    constexpr bool contains_html(TagId tag) const { return contains(tag, ElementNamespace::Html); }
};

// The stack of open elements. OPTIMIZATION: each entry keeps its element's tag and
// namespace beside the node index, so that scope checks and the current-node tests
// of every token read one small array instead of the nodes. Under the bottom key lies
// `no_element_key`, so that `back_key` needs no test for an empty stack.
class OpenElementStack {
public:
    OpenElementStack() { m_keys.push_back(no_element_key); }

    using Iterator = std::vector<NodeIndex>::const_iterator;
    using ReverseIterator = std::vector<NodeIndex>::const_reverse_iterator;

    static constexpr std::uint32_t key_of(TagId tag, ElementNamespace ns)
    {
        return (static_cast<std::uint32_t>(ns) << 8) | tag;
    }
    static constexpr std::uint32_t key_of(ElementContent const& e) { return key_of(e.tag, e.ns); }
    static constexpr TagId tag_of_key(std::uint32_t key) { return key & 0xFF; }
    static constexpr ElementNamespace namespace_of_key(std::uint32_t key)
    {
        return static_cast<ElementNamespace>(key >> 8);
    }

    bool empty() const { return m_nodes.empty(); }
    std::size_t size() const { return m_nodes.size(); }
    NodeIndex operator[](std::size_t i) const { return m_nodes[i]; }
    NodeIndex back() const { return m_nodes.back(); }
    NodeIndex front() const { return m_nodes.front(); }
    std::uint32_t key(std::size_t i) const { return m_keys[i + 1]; }
    // The current node's key; `no_element_key` when the stack is empty.
    std::uint32_t back_key() const { return m_keys.back(); }
    Iterator begin() const { return m_nodes.begin(); }
    Iterator end() const { return m_nodes.end(); }
    ReverseIterator rbegin() const { return m_nodes.rbegin(); }
    ReverseIterator rend() const { return m_nodes.rend(); }

    // Whether an HTML p element is open anywhere on the stack.
    bool has_html_p() const { return m_html_p != 0; }

    void push_back(NodeIndex index, ElementContent const& e) { push_back(index, key_of(e)); }
    void push_back(NodeIndex index, std::uint32_t key)
    {
        m_nodes.push_back(index);
        m_keys.push_back(key);
        m_html_p += key == html_p_key ? 1 : 0;
    }
    void pop_back()
    {
        m_html_p -= m_keys.back() == html_p_key ? 1 : 0;
        m_nodes.pop_back();
        m_keys.pop_back();
    }
    void erase_at(std::size_t i)
    {
        m_html_p -= key(i) == html_p_key ? 1 : 0;
        m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(i));
        m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
    void insert_at(std::size_t i, NodeIndex index, ElementContent const& e)
    {
        auto key = key_of(e);
        m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(i), index);
        m_keys.insert(m_keys.begin() + static_cast<std::ptrdiff_t>(i + 1), key);
        m_html_p += key == html_p_key ? 1 : 0;
    }
    void replace_at(std::size_t i, NodeIndex index, ElementContent const& e)
    {
        auto key = key_of(e);
        m_html_p -= m_keys[i + 1] == html_p_key ? 1 : 0;
        m_html_p += key == html_p_key ? 1 : 0;
        m_nodes[i] = index;
        m_keys[i + 1] = key;
    }

    // The key under the bottom entry: an HTML name that no tag id takes, so it is
    // neither foreign, nor in any `TagSet`, nor the key of any tag.
    static constexpr std::uint32_t no_element_key = 0xFF;

private:
    // The key of an HTML p element (the HTML namespace is 0).
    static constexpr std::uint32_t html_p_key = tag::p;

    std::vector<NodeIndex> m_nodes;
    // The keys of `m_nodes`, one place up: `no_element_key` first.
    std::vector<std::uint32_t> m_keys;
    // OPTIMIZATION: the open HTML p elements, counted, so that closing a p element
    // before a block needs no scope walk while none is open.
    std::size_t m_html_p { 0 };
};
static_assert(OpenElementStack::key_of(tag::p, ElementNamespace::Html) == tag::p);
static_assert(OpenElementStack::tag_of_key(OpenElementStack::no_element_key) > tag_none);
static_assert(OpenElementStack::namespace_of_key(OpenElementStack::no_element_key) == ElementNamespace::Html);

// Limits of one parse.
inline constexpr std::size_t max_open_elements = 400;
inline constexpr std::uint64_t copy_allowance = 1048576;
// Open-element tags that the errors of one parse store beyond one per input byte.
inline constexpr std::size_t open_tag_allowance = 65536;

// What decides the in-body rules of an HTML start tag: the first of the rules' tag sets
// (in head, block, formatting, ignored, its own rules) that holds it, or none. Of the
// tags with rules of their own, those that keep the in-body loop's state are a kind apart.
enum class StartTagKind : std::uint8_t { Other, InHead, Block, Formatting, Ignored, OwnRules, OwnRulesKeepingState };

// The parser state of one parse: the tree builder with its stacks, the tokenizer
// that feeds it and the output it fills. Lives for one call of `parse_html`.
class TreeBuilder {
public:
    TreeBuilder(std::string_view input, ParseOutput& output);

    // Runs the main loop to the end of the input or a limit, then finishes the tree.
    void run();

    // Entry points used by the parse loop and the tests.
    bool process_token();
    void set_single_steps_for_testing()
    {
        m_single_steps = true;
        m_tokenizer.set_shortcuts_for_testing(false);
    }

private:
    friend class TreeBuilderTestAccess;
    using Mode = InsertionMode;

    // Token helpers.
    Token& token() { return m_token; }
    bool is_start(TagId tag) const { return m_token.is_start(tag); }
    bool is_end(TagId tag) const { return m_token.is_end(tag); }
    bool is_start_in(TagSet const& set) const
    {
        return m_token.type == TokenType::StartTag && set.contains_html(m_token.tag);
    }
    bool is_end_in(TagSet const& set) const
    {
        return m_token.type == TokenType::EndTag && set.contains_html(m_token.tag);
    }
    // Once per token and mode: inline, as it runs for every token. Counted in
    // `m_token_counts` first.
    void bump(Mode mode)
    {
        auto row = static_cast<std::size_t>(mode) * token_type_count;
        if (m_token.type == TokenType::TextRun) {
            m_token_counts[row + 4] += m_token.run_whitespace;
            m_token_counts[row + 5] += m_token.run_characters;
            return;
        }
        m_token_counts[row + static_cast<std::size_t>(m_token.type)] += 1;
    }
    // Adds `m_token_counts` to the counters, saturating, and empties it.
    void flush_token_counts();

    // Errors.
    bool record_tree_error();

    // Node helpers.
    // Bounds checked against `m_node_count`, which needs no division by the node size.
    ElementContent& element(NodeIndex index)
    {
        if (index >= m_node_count) [[unlikely]] {
            detail::node_index_failed();
        }
        return element_content(m_nodes[index]);
    }
    bool node_is(NodeIndex index, TagId tag) const
    {
        auto const* e = std::get_if<ElementContent>(&node_at(m_nodes, index).content);
        return e && e->tag == tag && e->ns == ElementNamespace::Html;
    }
    bool node_in_set(NodeIndex index, TagSet const& set) const
    {
        auto const* e = std::get_if<ElementContent>(&node_at(m_nodes, index).content);
        return e && set.contains(e->tag, e->ns);
    }
    bool is_special(NodeIndex index) const;
    // Whether an element of `tag` in `ns` is in the special category.
    static bool is_special_tag(TagId tag, ElementNamespace ns);
    // Whether the element `index` has the name of the current token, an end tag:
    // names outside the tag table share `tag_unknown` and differ in their text.
    bool has_end_tag_name(NodeIndex index) const;
    ElementNamespace namespace_of(NodeIndex index) const { return element_content(m_nodes, index).ns; }
    std::optional<NodeIndex> current_node() const
    {
        if (m_open_elements.empty()) {
            return std::nullopt;
        }
        return m_open_elements.back();
    }
    NodeIndex required_current_node() const;
    // The three tests of the current node hold for no node on an empty stack, whose
    // `back_key` is `no_element_key`.
    bool current_node_is(TagId tag) const
    {
        return m_open_elements.back_key() == OpenElementStack::key_of(tag, ElementNamespace::Html);
    }
    bool current_node_in(TagSet const& set) const
    {
        auto key = m_open_elements.back_key();
        return set.contains(OpenElementStack::tag_of_key(key), OpenElementStack::namespace_of_key(key));
    }
    // Whether the current node is an element outside the HTML namespace.
    bool current_node_is_foreign() const
    {
        return OpenElementStack::namespace_of_key(m_open_elements.back_key()) != ElementNamespace::Html;
    }
    void push_open(NodeIndex index) { m_open_elements.push_back(index, element(index)); }
    bool is_on_stack(NodeIndex index) const;
    bool template_is_open() const;

    // Tree primitives.
    NodeIndex new_node(NodeType type, std::uint32_t flags);
    // OPTIMIZATION: as `new_node`, with its `Content` built in place from `args`.
    template<typename Content, typename... Args>
    Content& new_node_of(NodeType type, std::uint32_t flags, NodeIndex& index, Args&&... args)
    {
        auto& node = m_nodes.emplace_back(type, flags, std::in_place_type<Content>, std::forward<Args>(args)...);
        index = m_node_count++;
        return *std::get_if<Content>(&node.content);
    }
    // OPTIMIZATION: puts a node just made, not yet in the tree, at `position` of
    // `parent`; appending reads each of the two once.
    void insert_new_node(NodeIndex index, NodeIndex parent, std::int64_t position)
    {
        if (position != -1) [[unlikely]] {
            insert_child_at(m_nodes, index, parent, position);
            return;
        }
        append_new_node(index, parent);
    }
    // As `insert_new_node` at the end of `parent`'s children.
    void append_new_node(NodeIndex index, NodeIndex parent)
    {
        // A new node comes after every node that can take it as a child, so a parent
        // below `index` (which the caller has just made) is the whole bounds check.
        if (parent >= index) [[unlikely]] {
            detail::node_index_failed();
        }
        auto* element = std::get_if<ElementContent>(&m_nodes[parent].content);
        auto& children = element ? element->children : children_of(m_nodes, parent);
        auto& node = m_nodes[index];
        node.parent = parent;
        node.sibling_index = static_cast<std::int64_t>(children.size());
        children.push_back(index, m_nodes.arena());
    }
    // Inline: once per start tag.
    NodeIndex element_from_start_tag(ElementNamespace ns)
    {
        // The check inline; the call only stops the process.
        auto& t = m_token.type == TokenType::StartTag ? m_token : m_token.expect_start_tag();
        NodeIndex index = 0;
        auto& e = new_node_of<ElementContent>(
            (t.tag == tag::template_ && ns == ElementNamespace::Html) ? NodeType::TemplateElement : NodeType::Element,
            0, index, m_nodes.arena(), t.tag, ns, t.source_span, t.position);
        // OPTIMIZATION: a list of exactly its size (as the bulk step of a tag makes it)
        // becomes the element's whole; both are in the node array's arena.
        if (!t.attributes.empty()) {
            if (t.attributes.size() == t.attributes.capacity()
                && t.attributes.get_allocator() == e.attributes.get_allocator()) [[likely]] {
                e.attributes.swap(t.attributes);
            } else {
                take_start_tag_attributes(e);
            }
            if (owns_memory(e.attributes)) {
                m_nodes.note_owner(index);
            }
        }
        return index;
    }
    void take_start_tag_attributes(ElementContent& e);
    NodeIndex copy_element(NodeIndex index, std::uint32_t reason);
    void merge_start_tag_attributes(NodeIndex element);
    // Inline: once per element popped.
    void record_end_tag(NodeIndex target)
    {
        auto& e = element(target);
        e.end_position = m_token.position;
        if (m_token.type == TokenType::EndTag) {
            e.end_tag_span = m_token.source_span;
        } else {
            e.end_tag_span.reset();
        }
    }
    void add_pending_character(std::int32_t code_point, TokenType type);
    // Inline: the usual run starts a text and stays in the input.
    void add_pending_run()
    {
        if (!pending_empty() || m_token.run_has_references) {
            add_pending_run_slow();
            return;
        }
        auto const& span = *m_token.source_span;
        m_pending_offset = span.start;
        m_pending_position = m_token.position;
        m_pending_run_start = m_token.run_start;
        m_pending_run_length = span.start + span.length - m_token.run_start;
        if (m_token.run_characters > 0 && m_pending_type != NodeType::CdataSection) {
            m_pending_type = NodeType::Text;
        }
    }
    void add_pending_run_slow();
    // Inline: called before every insertion and pop, mostly with nothing pending.
    void flush_pending_text()
    {
        if (!pending_empty()) {
            insert_pending_text();
        }
    }
    // One test of both sizes: this runs before every token of the in-body loop and in
    // every flush, and a branch on each size costs more than the OR.
    bool pending_empty() const { return (m_pending_text.size() | m_pending_run_length) == 0; }
    std::string_view pending_text() const
    {
        return m_pending_run_length != 0 ? m_input.substr(m_pending_run_start, m_pending_run_length)
                                         : std::string_view(m_pending_text);
    }
    void materialize_pending_run();
    NodeIndex make_pending_text_node(NodeType type);
    void insert_pending_text();
    NodeIndex insert_tag_element(TagId tag, std::uint32_t flags);
    NodeIndex insert_token_element();
    // What `insert_token_element` does, forced inline where the page loop takes the
    // usual start tags: the call and its frame cost as much as the insertion.
    [[gnu::always_inline]] NodeIndex insert_token_element_inline()
    {
        auto index = element_from_start_tag(ElementNamespace::Html);
        auto tag = m_token.tag;
        flush_pending_text();
        auto place = insertion_place();
        insert_new_node(index, place.parent, place.position);
        m_open_elements.push_back(index, OpenElementStack::key_of(tag, ElementNamespace::Html));
        return index;
    }
    void insert_and_pop();
    void text_element(TokenizerState state);
    // Inline: once per element popped.
    std::optional<NodeIndex> pop_open_element()
    {
        flush_pending_text();
        if (m_open_elements.empty()) {
            return std::nullopt;
        }
        auto n = m_open_elements.back();
        m_open_elements.pop_back();
        // A body or html closed by its end tag keeps the end it has.
        if ((node_is(n, tag::body) && m_closed_body) || (node_is(n, tag::html) && m_closed_html)) {
            return n;
        }
        // Ended by implication unless the current end tag names it. NOTE: an end tag
        // of a name outside the tag table matches every element of such a name here;
        // `in_body_any_other_end_tag` mends the bits it pops.
        auto& e = element(n);
        if (!(m_token.type == TokenType::EndTag && m_token.tag == e.tag && e.ns == ElementNamespace::Html)) {
            m_nodes[n].origin_flags |= origin::end_implied;
        }
        record_end_tag(n);
        return n;
    }
    NodeIndex pop_required();
    // OPTIMIZATION: `pop_required` inline, where end tags close their element.
    NodeIndex pop_required_inline()
    {
        auto popped = pop_open_element();
        if (!popped) [[unlikely]] {
            pop_open_failed();
        }
        return *popped;
    }
    [[noreturn]] static void pop_open_failed();
    // OPTIMIZATION: `pop_required_inline` for an end tag that names the current HTML
    // element, neither body nor html (the caller has checked): it pops that element,
    // which its own end tag ends, so there is no implied end to mark.
    // Forced inline: it is small, and out of line its call costs as much as the pop.
    [[gnu::always_inline]] void pop_current_by_its_end_tag()
    {
        flush_pending_text();
        auto n = m_open_elements.back();
        m_open_elements.pop_back();
        auto& e = element(n);
        e.end_position = m_token.position;
        e.end_tag_span = m_token.source_span;
    }
    void pop_until_popped(TagId tag);
    void pop_until_node_popped(NodeIndex node);
    void insert_comment(NodeIndex parent);
    void drop_token();
    void reset_insertion_mode();
    void remove_from_stack(NodeIndex node);

    // Open elements and active formatting elements.
    bool scope_has(std::initializer_list<TagId> tags, bool inverted, TagSet const& boundary) const;
    bool scope_has_tag(TagId tag, TagSet const& boundary) const;
    bool in_default_scope(TagId tag) const;
    bool in_button_scope(TagId tag) const;
    bool in_list_item_scope(TagId tag) const;
    bool in_table_scope(TagId tag) const;
    bool in_select_scope(TagId tag) const;
    void pop_implied_end_tags(TagId spare);
    void pop_implied_end_tags_thoroughly();
    void pop_until_in_set(TagSet const& set);
    void close_element(ElementNamespace ns, TagId tag);
    // Inline: asked before every block start tag, mostly with no p element open.
    void close_p_element()
    {
        if (m_open_elements.has_html_p()) {
            close_p_element_slow();
        }
    }
    void close_p_element_slow();
    void close_cell(TagId tag);
    void close_select();
    bool close_table();
    // Inline: an element pushed where no entry follows the last marker (or none is
    // there at all), the usual case, has nothing to compare with.
    void push_formatting_entry(std::int64_t entry)
    {
        if (entry >= 0 && (m_formatting.empty() || m_formatting.back() < 0)) {
            m_formatting.push_back(entry);
            return;
        }
        push_formatting_entry_slow(entry);
    }
    void push_formatting_entry_slow(std::int64_t entry);
    void push_formatting_entry_compared(std::int64_t entry);
    void clear_formatting_to_marker();
    // Inline: asked before every text and most start tags, mostly with no entry.
    void reconstruct_formatting_elements()
    {
        // OPTIMIZATION: nothing to do, checked inline, when the list is empty or its last entry is
        // a marker or the current node (which is open).
        if (!m_formatting.empty()) {
            auto last = m_formatting.back();
            if (last >= 0 && (m_open_elements.empty() || static_cast<NodeIndex>(last) != m_open_elements.back())) {
                reconstruct_formatting_elements_slow();
            }
        }
    }
    void reconstruct_formatting_elements_slow();
    bool last_formatting_a(std::size_t& position) const;
    std::optional<std::size_t> formatting_position(NodeIndex node) const;
    struct Place {
        NodeIndex parent;
        std::int64_t position;
    };
    // Inline: asked before every insertion, nearly always without foster parenting.
    Place insertion_place() const
    {
        if (!m_foster_parenting && !m_open_elements.empty() && m_html_element) [[likely]] {
            return { m_open_elements.back(), -1 };
        }
        return insertion_place(std::nullopt);
    }
    Place insertion_place(std::optional<NodeIndex> override_target) const;
    void adoption_agency(TagId subject);

    // Document mode and DOCTYPE.
    bool handle_initial_doctype();

    // Foreign content.
    void adjust_mathml_attributes();
    void adjust_svg_attributes();
    void adjust_foreign_attributes();
    NodeIndex insert_foreign_element(ElementNamespace ns);
    bool is_html_integration_point(NodeIndex node) const;
    bool compute_html_integration_point(NodeIndex node) const;
    bool is_mathml_text_integration_point(NodeIndex node) const;
    bool use_insertion_mode_rules() const;
    bool process_foreign_content();

    // Insertion modes.
    bool process_mode(Mode mode);
    bool mode_initial();
    bool mode_before_html();
    bool mode_before_head();
    bool mode_in_head();
    bool mode_in_head_noscript();
    bool mode_after_head();
    bool mode_in_body();
    // Inline: the in-body rules of a text run, the commonest token.
    void in_body_text_run()
    {
        reconstruct_formatting_elements();
        add_pending_run();
        if (m_token.run_characters > 0) {
            m_frameset_ok = false;
        }
    }
    bool in_body_end_of_file();
    bool in_body_start_tag();
    void in_body_inserting_start_tag(StartTagKind kind);
    bool in_body_before_inserting(StartTagKind kind);
    bool in_body_other_start_tag(StartTagKind kind);
    bool in_body_start_tag_rules();
    bool in_body_end_tag();
    bool in_body_end_tag_pops_current();
    bool in_body_end_tag_rules();
    bool in_body_any_other_end_tag();
    bool mode_text();
    bool mode_in_table();
    bool mode_in_table_text();
    bool mode_in_caption();
    bool mode_in_column_group();
    bool mode_in_table_body();
    bool mode_in_row();
    bool mode_in_cell();
    bool mode_in_select();
    bool mode_in_select_in_table();
    bool mode_in_template();
    bool mode_after_body();
    bool mode_in_frameset();
    bool mode_after_frameset();
    bool mode_after_after_body();
    bool mode_after_after_frameset();
    bool reprocess_in(Mode mode)
    {
        m_mode = mode;
        m_reprocess = true;
        return true;
    }

    // Main loop.
    void handle_token(bool foreign);
    enum class InBodyEnd { Left, Stopped, Ended };
    InBodyEnd run_in_body();
    // Inline: before every token that starts no text.
    bool check_limits()
    {
        if (m_open_elements.size() > max_open_elements) {
            return false;
        }
        return m_copy_budget <= m_copy_limit;
    }
    void finish();

    std::string_view m_input;
    ParseOutput& m_output;
    NodeArray& m_nodes;
    // OPTIMIZATION: `m_nodes.size()`, kept by every step that adds a node (nothing
    // removes one), so that a new node's index and the bounds checks of `element` take
    // no division by the node size.
    NodeIndex m_node_count { 0 };
    ErrorList& m_errors;
    ParseCounters& m_counters;
    // OPTIMIZATION: the tokens per mode and in foreign content not yet in `m_counters`,
    // one plain addition a token instead of a saturating one. A saturating sum of
    // counts is the cap of their plain sum, whatever their grouping, so the counters
    // come out the same; `finish` brings them up to date. No sum can wrap: a parse
    // takes far fewer than 2^64 tokens.
    std::array<std::uint64_t, ParseCounters::tokenizer_base> m_token_counts {};
    Tokenizer m_tokenizer;
    Token m_token;

    Mode m_mode { Mode::Initial };
    Mode m_original_mode { Mode::Initial };
    bool m_reprocess { false };
    bool m_self_closing_acknowledged { true };
    bool m_frameset_ok { true };
    bool m_foster_parenting { false };
    bool m_closed_body { false };
    bool m_closed_html { false };
    bool m_ignore_next_line_feed { false };
    bool m_stopped { false };
    bool m_single_steps { false };
    mutable std::optional<NodeIndex> m_integration_point_node;
    mutable bool m_integration_point_value { false };
    std::uint64_t m_copy_budget { 0 };
    // What `m_copy_budget` may reach: the input's size and an allowance, once.
    std::uint64_t m_copy_limit { 0 };
    // Open-element tags that tree-construction errors may still store.
    std::size_t m_open_tag_budget { 0 };

    std::optional<NodeIndex> m_html_element;
    std::optional<NodeIndex> m_head_element;
    std::optional<NodeIndex> m_form_element;

    OpenElementStack m_open_elements;
    std::vector<std::int64_t> m_formatting;
    std::vector<Mode> m_template_modes;

    std::string m_pending_text;
    // OPTIMIZATION: a pending text that is one text run stays in the input until more
    // joins it or its node is made: one copy of its bytes instead of two.
    std::size_t m_pending_run_start { 0 };
    std::size_t m_pending_run_length { 0 };
    NodeType m_pending_type { NodeType::WhitespaceText };
    std::optional<std::size_t> m_pending_offset;
    TextPosition m_pending_position;
};

}
