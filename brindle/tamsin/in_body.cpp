// HTML tree construction, "the in body insertion mode", with the scripting flag
// disabled and no fragment case.
#include <array>
#include <cstdint>

#include "base/check.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/failure_texts.h"
#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

using namespace tag;
using T = TokenType;

namespace {

constexpr TagSet eof_allowed { { html, body, p, li, dt, dd, tbody, thead, tfoot, tr, td, th } };
constexpr TagSet body_end_allowed { { html, body, p, li, dt, dd, rt, rp, tbody, thead, tfoot, tr, td, th, optgroup,
    option, rb, rtc } };
constexpr TagSet block_start { { address, article, aside, blockquote, center, details, dialog, dir, div, dl, fieldset,
    figcaption, figure, footer, header, hgroup, main, menu, nav, ol, p, search, section, summary, ul } };
constexpr TagSet block_end { { address, article, aside, blockquote, button, center, details, dialog, dir, div, dl,
    fieldset, figcaption, figure, footer, header, hgroup, listing, main, menu, nav, ol, pre, search, section, summary,
    ul } };
constexpr TagSet headings { { h1, h2, h3, h4, h5, h6 } };
constexpr TagSet formatting { { b, big, code, em, font, i, s, small, strike, strong, tt, u } };
constexpr TagSet formatting_end { { a, b, big, code, em, font, i, nobr, s, small, strike, strong, tt, u } };
constexpr TagSet in_head_start { { base, basefont, bgsound, link, meta, noframes, script, style, template_, title } };
constexpr TagSet ignored_start { { caption, col, colgroup, frame, head, tbody, td, tfoot, th, thead, tr } };
constexpr TagSet closes_by_own_rule { { template_, body, html, form, applet, marquee, object, br } };
constexpr TagSet frameset_blockers_li { { address, div, p } };
// The start tags of `TreeBuilder::in_body_start_tag_rules`.
constexpr TagSet start_tags_with_rules { { html, body, frameset, h1, h2, h3, h4, h5, h6, pre, listing, form, li, dd, dt,
    plaintext, button, a, nobr, applet, marquee, object, table, image, area, br, embed, img, keygen, wbr, input, param,
    source, track, hr, isindex, textarea, xmp, iframe, noembed, select, optgroup, option, rb, rtc, rp, rt, math,
    svg } };
// Of those, the tags whose rules end with the current node an HTML element (one they
// insert, or the one before an element they insert and pop), in body, with nothing to
// reprocess and no line feed to drop.
constexpr TagSet rules_keep_body_state { { html, body, h1, h2, h3, h4, h5, h6, form, li, dd, dt, a, nobr, applet,
    marquee, object, image, area, br, embed, img, keygen, wbr, input, param, source, track, isindex, optgroup,
    option } };

// OPTIMIZATION: which of the sets above an HTML start tag falls in first, read once
// per tag instead of testing each set in turn.
constexpr auto start_tag_kinds = [] {
    std::array<StartTagKind, tag_none + 1> kinds {};
    for (TagId t = 0; t < kinds.size(); ++t) {
        if (in_head_start.contains_html(t)) {
            kinds[t] = StartTagKind::InHead;
        } else if (block_start.contains_html(t)) {
            kinds[t] = StartTagKind::Block;
        } else if (formatting.contains_html(t)) {
            kinds[t] = StartTagKind::Formatting;
        } else if (ignored_start.contains_html(t)) {
            kinds[t] = StartTagKind::Ignored;
        } else if (rules_keep_body_state.contains_html(t)) {
            kinds[t] = StartTagKind::OwnRulesKeepingState;
        } else if (start_tags_with_rules.contains_html(t)) {
            kinds[t] = StartTagKind::OwnRules;
        }
    }
    return kinds;
}();

}

bool TreeBuilder::mode_in_body()
{
    bump(Mode::InBody);
    switch (m_token.type) {
    case T::Doctype:
    case T::Nul:
        record_tree_error();
        return false;
    case T::Whitespace:
        reconstruct_formatting_elements();
        add_pending_character(m_token.code_point, m_token.type);
        return true;
    case T::Character:
    case T::Cdata:
        reconstruct_formatting_elements();
        add_pending_character(m_token.code_point, m_token.type);
        m_frameset_ok = false;
        return true;
    case T::TextRun:
        in_body_text_run();
        return true;
    case T::Comment:
        insert_comment(required_current_node());
        return true;
    case T::EndOfFile:
        return in_body_end_of_file();
    case T::StartTag:
        return in_body_start_tag();
    case T::EndTag:
        return in_body_end_tag();
    }
    BASE_UNREACHABLE();
}

// Out of `mode_in_body`, so that the common tokens' path stays small.
bool TreeBuilder::in_body_end_of_file()
{
    bool ok = true;
    for (auto node : m_open_elements) {
        if (!node_in_set(node, eof_allowed)) {
            record_tree_error();
            ok = false;
        }
    }
    if (!m_template_modes.empty()) {
        return mode_in_template();
    }
    return ok;
}

namespace {

StartTagKind start_tag_kind(TagId tag) { return start_tag_kinds[tag < start_tag_kinds.size() ? tag : tag_unknown]; }

// The kinds whose rules only insert an HTML element (after closing a p or reconstructing
// the formatting elements): the new element is the current node and no mode changes.
bool only_inserts(StartTagKind kind)
{
    return kind == StartTagKind::Other || kind == StartTagKind::Block || kind == StartTagKind::Formatting;
}

}

// The rules of the start tags that `only_inserts` takes. Forced inline: the page loop
// takes them with the insertion inlined once.
[[gnu::always_inline]] inline void TreeBuilder::in_body_inserting_start_tag(StartTagKind kind)
{
    if (kind == StartTagKind::Block) {
        close_p_element();
    } else {
        reconstruct_formatting_elements();
    }
    auto node = insert_token_element_inline();
    if (kind == StartTagKind::Formatting) {
        push_formatting_entry(static_cast<std::int64_t>(node));
    }
}

// The steps before the insertion of the start tags whose rules, in the state of
// `run_in_body`, come to inserting an HTML element (and adding it to the formatting
// elements, for a formatting tag and a) and keep that state: true when taken.
// Nothing is done, and false given, for the others: among the tags with rules of their
// own, the headings, a list item whose current node is a list (nothing on the stack to
// close by the list item's scan, which stops at that special element) and an a with no
// formatting element after the last marker (none to close, none to reconstruct).
// OPTIMIZATION: the commonest tags with rules of their own take the page loop's
// insertion, without the call to their rules and the acknowledgement they need.
[[gnu::always_inline]] inline bool TreeBuilder::in_body_before_inserting(StartTagKind kind)
{
    switch (kind) {
    case StartTagKind::Block:
        close_p_element();
        return true;
    case StartTagKind::Other:
    case StartTagKind::Formatting:
        reconstruct_formatting_elements();
        return true;
    case StartTagKind::OwnRulesKeepingState:
        switch (m_token.tag) {
        case h1:
        case h2:
        case h3:
        case h4:
        case h5:
        case h6:
            close_p_element();
            if (current_node_in(headings)) {
                record_tree_error();
                pop_required();
            }
            return true;
        case li:
            if (!current_node_is(ul) && !current_node_is(ol)) {
                return false;
            }
            m_frameset_ok = false;
            close_p_element();
            return true;
        case a:
            return m_formatting.empty() || m_formatting.back() < 0;
        default:
            return false;
        }
    default:
        return false;
    }
}

// The rules of the other start tags.
bool TreeBuilder::in_body_other_start_tag(StartTagKind kind)
{
    switch (kind) {
    case StartTagKind::InHead:
        return mode_in_head();
    case StartTagKind::Ignored:
        record_tree_error();
        drop_token();
        return false;
    case StartTagKind::OwnRules:
    case StartTagKind::OwnRulesKeepingState:
        return in_body_start_tag_rules();
    case StartTagKind::Other:
    case StartTagKind::Block:
    case StartTagKind::Formatting:
        break;
    }
    BASE_UNREACHABLE();
}

bool TreeBuilder::in_body_start_tag()
{
    auto kind = start_tag_kind(m_token.tag);
    if (only_inserts(kind)) {
        in_body_inserting_start_tag(kind);
        return true;
    }
    return in_body_other_start_tag(kind);
}

// The start tags with rules of their own, out of line so that the usual start tag
// takes a small function.
bool TreeBuilder::in_body_start_tag_rules()
{
    auto t = m_token.tag;
    switch (t) {
    case html:
        record_tree_error();
        if (template_is_open()) {
            drop_token();
            return false;
        }
        if (m_html_element) {
            merge_start_tag_attributes(*m_html_element);
        }
        return false;
    case body:
        record_tree_error();
        if (m_open_elements.size() > 1 && node_is(m_open_elements[1], body) && !template_is_open()) {
            m_frameset_ok = false;
            merge_start_tag_attributes(m_open_elements[1]);
        } else {
            drop_token();
        }
        return false;
    case frameset:
        record_tree_error();
        if (m_open_elements.size() > 1 && node_is(m_open_elements[1], body) && m_frameset_ok) {
            auto body_node = m_open_elements[1];
            pop_until_node_popped(body_node);
            clear_formatting_to_marker();
            detach_node(m_nodes, body_node);
            insert_token_element();
            m_mode = Mode::InFrameset;
        } else {
            drop_token();
        }
        return false;
    case h1:
    case h2:
    case h3:
    case h4:
    case h5:
    case h6: {
        close_p_element();
        bool ok = true;
        if (current_node_in(headings)) {
            record_tree_error();
            ok = false;
            pop_required();
        }
        insert_token_element_inline();
        return ok;
    }
    case pre:
    case listing:
        close_p_element();
        insert_token_element();
        m_ignore_next_line_feed = true;
        m_frameset_ok = false;
        return true;
    case form:
        if (m_form_element && !template_is_open()) {
            record_tree_error();
            drop_token();
            return false;
        }
        close_p_element();
        {
            auto node = insert_token_element();
            if (!template_is_open()) {
                m_form_element = node;
            }
        }
        return true;
    case li:
    case dd:
    case dt: {
        m_frameset_ok = false;
        // OPTIMIZATION: the stack's keys tell each element's tag and namespace without
        // reading its node.
        for (std::size_t i = m_open_elements.size(); i-- > 0;) {
            auto key = m_open_elements.key(i);
            auto tag = OpenElementStack::tag_of_key(key);
            auto ns = OpenElementStack::namespace_of_key(key);
            if (ns == ElementNamespace::Html && (t == li ? tag == li : (tag == dd || tag == dt))) {
                close_element(ElementNamespace::Html, tag);
                break;
            }
            if (is_special_tag(tag, ns) && !frameset_blockers_li.contains(tag, ns)) {
                break;
            }
        }
        close_p_element();
        insert_token_element_inline();
        return true;
    }
    case plaintext:
        close_p_element();
        insert_token_element();
        m_tokenizer.set_state(TokenizerState::Plaintext);
        return true;
    case button:
        if (in_default_scope(button)) {
            record_tree_error();
            close_element(ElementNamespace::Html, button);
            m_reprocess = true;
            return false;
        }
        reconstruct_formatting_elements();
        insert_token_element();
        m_frameset_ok = false;
        return true;
    case a: {
        bool ok = true;
        std::size_t position = 0;
        if (last_formatting_a(position)) {
            record_tree_error();
            ok = false;
            adoption_agency(a);
            if (last_formatting_a(position)) {
                auto node = static_cast<NodeIndex>(m_formatting[position]);
                m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(position));
                remove_from_stack(node);
            }
        }
        reconstruct_formatting_elements();
        // Inline here, for lists, headings and links: the commonest start tags with
        // rules of their own.
        auto node = insert_token_element_inline();
        push_formatting_entry(static_cast<std::int64_t>(node));
        return ok;
    }
    case nobr: {
        bool ok = true;
        reconstruct_formatting_elements();
        if (in_default_scope(nobr)) {
            record_tree_error();
            ok = false;
            adoption_agency(nobr);
            reconstruct_formatting_elements();
        }
        auto node = insert_token_element();
        push_formatting_entry(static_cast<std::int64_t>(node));
        return ok;
    }
    case applet:
    case marquee:
    case object:
        reconstruct_formatting_elements();
        insert_token_element();
        push_formatting_entry(-1);
        m_frameset_ok = false;
        return true;
    case table:
        if (document_content(m_nodes, 0).document_mode != DocumentMode::Quirks) {
            close_p_element();
        }
        insert_token_element();
        m_frameset_ok = false;
        m_mode = Mode::InTable;
        return true;
    case image:
        record_tree_error();
        m_token.tag = img;
        reconstruct_formatting_elements();
        insert_and_pop();
        m_frameset_ok = false;
        return false;
    case area:
    case br:
    case embed:
    case img:
    case keygen:
    case wbr:
        reconstruct_formatting_elements();
        insert_and_pop();
        m_frameset_ok = false;
        return true;
    case input: {
        std::size_t position = 0;
        if (!(find_attribute(m_token.attributes, "type", &position)
                && equals_ignoring_ascii_case(cut_at_nul(m_token.attributes[position].value), "hidden"))) {
            m_frameset_ok = false;
        }
        reconstruct_formatting_elements();
        insert_and_pop();
        return true;
    }
    case param:
    case source:
    case track:
        insert_and_pop();
        return true;
    case hr:
        close_p_element();
        insert_and_pop();
        m_frameset_ok = false;
        return true;
    case isindex:
        reconstruct_formatting_elements();
        insert_token_element();
        if (m_token.self_closing) {
            pop_required();
            m_self_closing_acknowledged = true;
        }
        return true;
    case textarea:
        text_element(TokenizerState::Rcdata);
        m_ignore_next_line_feed = true;
        m_frameset_ok = false;
        return true;
    case xmp:
        close_p_element();
        reconstruct_formatting_elements();
        m_frameset_ok = false;
        text_element(TokenizerState::Rawtext);
        return true;
    case iframe:
        m_frameset_ok = false;
        text_element(TokenizerState::Rawtext);
        return true;
    case noembed:
        text_element(TokenizerState::Rawtext);
        return true;
    case select:
        reconstruct_formatting_elements();
        insert_token_element();
        m_frameset_ok = false;
        if (m_mode == Mode::InTable || m_mode == Mode::InCaption || m_mode == Mode::InTableBody || m_mode == Mode::InRow
            || m_mode == Mode::InCell) {
            m_mode = Mode::InSelectInTable;
        } else {
            m_mode = Mode::InSelect;
        }
        return true;
    case optgroup:
    case option:
        if (current_node_is(option)) {
            pop_required();
        }
        reconstruct_formatting_elements();
        insert_token_element();
        return true;
    case rb:
    case rtc:
        if (in_default_scope(ruby)) {
            pop_implied_end_tags(tag_none);
        }
        insert_token_element();
        return true;
    case rp:
    case rt: {
        bool ok = true;
        if (in_default_scope(ruby)) {
            pop_implied_end_tags(rtc);
        }
        if (!current_node_is(ruby) && !current_node_is(rtc)) {
            record_tree_error();
            ok = false;
        }
        insert_token_element();
        return ok;
    }
    case math:
    case svg: {
        reconstruct_formatting_elements();
        if (t == math) {
            adjust_mathml_attributes();
        } else {
            adjust_svg_attributes();
        }
        adjust_foreign_attributes();
        insert_foreign_element(t == math ? ElementNamespace::MathMl : ElementNamespace::Svg);
        if (m_token.self_closing) {
            pop_required();
            m_self_closing_acknowledged = true;
        }
        return true;
    }
    default:
        reconstruct_formatting_elements();
        insert_token_element();
        return true;
    }
}

// OPTIMIZATION: the end tag of the current HTML element, the usual case. Every rule
// of `in_body_end_tag_rules` that takes it then pops that one element without an error:
// the scope checks find it on top, no implied end tag stands above it, and the adoption
// agency finds it as its formatting element with no furthest block (when it is the last
// formatting entry). The tags with rules of their own (body and html among them) are
// left to them; unknown names compare by more than their id. Pops and returns true, or
// does nothing and returns false. Forced inline: the page loop takes it.
[[gnu::always_inline]] inline bool TreeBuilder::in_body_end_tag_pops_current()
{
    auto t = m_token.tag;
    if (!m_single_steps && t < tag_unknown && current_node_is(t) && !closes_by_own_rule.contains_html(t)) {
        if (!formatting_end.contains_html(t)) {
            pop_current_by_its_end_tag();
            return true;
        }
        if (!m_formatting.empty() && m_formatting.back() == static_cast<std::int64_t>(m_open_elements.back())) {
            pop_current_by_its_end_tag();
            m_formatting.pop_back();
            return true;
        }
    }
    return false;
}

bool TreeBuilder::in_body_end_tag() { return in_body_end_tag_pops_current() || in_body_end_tag_rules(); }

// The end-tag rules apart from the one-step pop, out of line so that the usual end
// tag takes a small function.
bool TreeBuilder::in_body_end_tag_rules()
{
    auto t = m_token.tag;
    if (block_end.contains_html(t)) {
        if (!in_default_scope(t)) {
            record_tree_error();
            return false;
        }
        close_element(ElementNamespace::Html, t);
        return true;
    }
    if (formatting_end.contains_html(t)) {
        adoption_agency(t);
        return true;
    }
    switch (t) {
    case template_:
        return mode_in_head();
    case body:
    case html: {
        if (!in_default_scope(body)) {
            record_tree_error();
            return false;
        }
        bool ok = true;
        for (auto node : m_open_elements) {
            if (!node_in_set(node, body_end_allowed)) {
                record_tree_error();
                ok = false;
                break;
            }
        }
        m_mode = Mode::AfterBody;
        if (t == html) {
            m_reprocess = true;
        } else {
            if (m_open_elements.size() < 2) {
                fatal(text_open_element);
            }
            record_end_tag(m_open_elements[1]);
        }
        return ok;
    }
    case form:
        if (!template_is_open()) {
            auto node = m_form_element;
            m_form_element.reset();
            bool in_scope = false;
            if (node) {
                for (std::size_t i = m_open_elements.size(); i-- > 0;) {
                    auto n = m_open_elements[i];
                    if (n == *node) {
                        in_scope = true;
                        break;
                    }
                    if (node_in_set(n,
                            TagSet { { html, table, td, th, caption, template_, marquee, object, applet },
                                { mi, mo, mn, ms, mtext, annotation_xml }, { foreignobject, desc, title } })) {
                        break;
                    }
                }
            }
            if (!in_scope) {
                record_tree_error();
                return false;
            }
            flush_pending_text();
            pop_implied_end_tags(tag_none);
            bool ok = true;
            if (current_node() == node) {
                record_end_tag(*node);
            } else {
                record_tree_error();
                ok = false;
            }
            remove_from_stack(*node);
            return ok;
        }
        if (!in_default_scope(form)) {
            record_tree_error();
            return false;
        }
        pop_implied_end_tags(tag_none);
        if (current_node_is(form)) {
            pop_until_popped(form);
            return true;
        }
        record_tree_error();
        return false;
    case p:
        if (!in_button_scope(p)) {
            record_tree_error();
            insert_tag_element(p, origin::from_end_tag);
            m_reprocess = true;
            return false;
        }
        close_element(ElementNamespace::Html, p);
        return true;
    case li:
        if (!in_list_item_scope(li)) {
            record_tree_error();
            return false;
        }
        close_element(ElementNamespace::Html, li);
        return true;
    case dd:
    case dt:
        if (!in_default_scope(t)) {
            record_tree_error();
            return false;
        }
        close_element(ElementNamespace::Html, t);
        return true;
    case h1:
    case h2:
    case h3:
    case h4:
    case h5:
    case h6: {
        if (!scope_has({ h1, h2, h3, h4, h5, h6 }, false,
                TagSet { { html, table, td, th, caption, template_, marquee, object, applet },
                    { mi, mo, mn, ms, mtext, annotation_xml }, { foreignobject, desc, title } })) {
            record_tree_error();
            return false;
        }
        pop_implied_end_tags(tag_none);
        bool ok = current_node_is(t);
        if (!ok) {
            record_tree_error();
        }
        while (true) {
            auto n = pop_required();
            if (node_in_set(n, headings)) {
                break;
            }
        }
        return ok;
    }
    case applet:
    case marquee:
    case object:
        if (!in_table_scope(t)) {
            record_tree_error();
            return false;
        }
        close_element(ElementNamespace::Html, t);
        clear_formatting_to_marker();
        return true;
    case br:
        record_tree_error();
        reconstruct_formatting_elements();
        insert_tag_element(br, origin::from_end_tag);
        pop_required();
        return false;
    default:
        return in_body_any_other_end_tag();
    }
}

bool TreeBuilder::in_body_any_other_end_tag()
{
    auto t = m_token.tag;
    for (std::size_t i = m_open_elements.size(); i-- > 0;) {
        auto node = m_open_elements[i];
        if (node_is(node, t) && (t != tag_unknown || has_end_tag_name(node))) {
            pop_implied_end_tags(t);
            if (t != tag_unknown) {
                pop_until_node_popped(node);
                return true;
            }
            // The end tag names only `node`: the elements above it that share its id
            // end by implication too. OPTIMIZATION: mended here, so that popping an
            // element by its own end tag compares no names.
            while (true) {
                auto popped = pop_required();
                if (popped == node) {
                    return true;
                }
                m_nodes[popped].origin_flags |= origin::end_implied;
            }
        }
        if (is_special(node)) {
            record_tree_error();
            return false;
        }
    }
    return true;
}

// OPTIMIZATION: the usual state of a page, in body with an HTML current node, no
// second pass and no line feed to drop: each token takes the in-body rules without
// the dispatcher's tests, and the tokenizer is told once that runs are allowed and the
// current node is not foreign, as `run` would tell it for every one of these tokens.
// Returns as soon as a token leaves that state, for `run` to go on from there. Here,
// beside the in-body rules, so that those of the commonest tags inline into it.
TreeBuilder::InBodyEnd TreeBuilder::run_in_body()
{
    m_tokenizer.set_current_node_foreign(false);
    m_tokenizer.set_runs_allowed(true);
    // The limits are checked before each token while no text is pending. After a tag
    // the limits come first: within them (nearly always) the pending text is not read;
    // after a text run the pending text does (the run has just joined it).
    if (!check_limits() && pending_empty()) {
        return InBodyEnd::Stopped;
    }
    while (true) {
        m_tokenizer.next_token(m_token);
        // `mode_in_body` with its commonest tokens taken here. What `handle_token` does
        // first: no line feed is to be dropped here, and an end tag of body or html is
        // remembered. What `run` does after: only a start tag can leave its self-closing
        // flag unacknowledged (every other token finds it acknowledged), and only the
        // tokens of `mode_in_body` can end the input.
        switch (m_token.type) {
        case T::TextRun:
            bump(Mode::InBody);
            in_body_text_run();
            // NOTE: a text run leaves the state of this loop as it was (the elements it
            // may reconstruct are HTML ones, made without a mode change): the next token.
            if (pending_empty() && !check_limits()) {
                return InBodyEnd::Stopped;
            }
            continue;
        case T::StartTag: {
            bump(Mode::InBody);
            auto kind = start_tag_kind(m_token.tag);
            if (in_body_before_inserting(kind)) {
                bool const formatting = kind == StartTagKind::Formatting || m_token.tag == a;
                auto node = insert_token_element_inline();
                if (formatting) {
                    push_formatting_entry(static_cast<std::int64_t>(node));
                }
                // OPTIMIZATION: these rules keep the state of this loop (the new element
                // is the HTML current node, the mode stays, nothing is reprocessed, no
                // line feed is to be dropped) and leave no text pending: only the limits
                // are asked. Nothing acknowledges their self-closing flag.
                if (m_token.self_closing && record_tree_error()) {
                    m_errors.entries.back().kind = ParseErrorKind::NonVoidSelfClosingTag;
                }
                if (!check_limits()) {
                    return InBodyEnd::Stopped;
                }
                continue;
            }
            m_self_closing_acknowledged = !m_token.self_closing;
            in_body_other_start_tag(kind);
            if (!m_self_closing_acknowledged && !m_reprocess) {
                if (record_tree_error()) {
                    m_errors.entries.back().kind = ParseErrorKind::NonVoidSelfClosingTag;
                }
                m_self_closing_acknowledged = true;
            }
            if (kind == StartTagKind::OwnRulesKeepingState) {
                if (!check_limits() && pending_empty()) {
                    return InBodyEnd::Stopped;
                }
                continue;
            }
            break;
        }
        case T::EndTag:
            bump(Mode::InBody);
            if (in_body_end_tag_pops_current()) {
                // OPTIMIZATION: a pop keeps the mode, sets nothing to reprocess or drop
                // and leaves no text pending; only the element it uncovers may be foreign.
                if (current_node_is_foreign()) {
                    return InBodyEnd::Left;
                }
                if (!check_limits()) {
                    return InBodyEnd::Stopped;
                }
                continue;
            }
            if (m_token.tag == body) {
                m_closed_body = true;
            } else if (m_token.tag == html) {
                m_closed_html = true;
            }
            in_body_end_tag_rules();
            break;
        default:
            mode_in_body();
            if (m_token.type == T::EndOfFile && !m_reprocess) {
                return InBodyEnd::Ended;
            }
            break;
        }
        if (m_reprocess || m_mode != Mode::InBody || current_node_is_foreign() || m_ignore_next_line_feed) {
            return InBodyEnd::Left;
        }
        if (!check_limits() && pending_empty()) {
            return InBodyEnd::Stopped;
        }
    }
}

}
