#include "brindle/tamsin/parse_html.h"

#include <array>

#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

using namespace tag;
using T = TokenType;

namespace {

// The modes that take text runs: in body, text, and those that hand text to the in-body rules.
constexpr auto run_modes = [] {
    std::array<bool, 23> modes {};
    for (auto mode : { InsertionMode::InBody, InsertionMode::Text, InsertionMode::InCell, InsertionMode::InCaption,
             InsertionMode::InTemplate }) {
        modes[static_cast<std::size_t>(mode)] = true;
    }
    return modes;
}();

}

void TreeBuilder::handle_token(bool foreign)
{
    // The LF right after a pre, listing or textarea start tag is dropped.
    if (m_ignore_next_line_feed) {
        m_ignore_next_line_feed = false;
        if (m_token.type == T::Whitespace && m_token.code_point == '\n') {
            return;
        }
    }
    // Remembered for the end: a body or html closed by its end tag has no end-implied bit.
    if (m_token.type == T::EndTag) {
        if (m_token.tag == body) {
            m_closed_body = true;
        } else if (m_token.tag == html) {
            m_closed_html = true;
        }
    }
    // The HTML standard's tree construction dispatcher: insertion-mode rules or the
    // rules for foreign content. OPTIMIZATION: the usual case, an HTML current node, first, and of the modes
    // the in-body one without the dispatch. `foreign` is the current node's, read
    // once per pass (the tokenizer leaves the stack alone).
    if (!foreign || use_insertion_mode_rules()) {
        if (m_mode == Mode::InBody) {
            mode_in_body();
        } else {
            process_token();
        }
    } else {
        process_foreign_content();
    }
}

void TreeBuilder::run()
{
    while (true) {
        bool foreign = current_node_is_foreign();
        if (!m_reprocess && !foreign && m_mode == Mode::InBody && !m_ignore_next_line_feed && !m_single_steps) {
            auto end = run_in_body();
            if (end == InBodyEnd::Left) {
                continue;
            }
            m_stopped = end == InBodyEnd::Stopped;
            break;
        }
        if (m_reprocess) {
            m_reprocess = false;
        } else {
            // The limits, checked only between texts, so that no text is cut.
            if (pending_empty() && !check_limits()) {
                m_stopped = true;
                break;
            }
            m_tokenizer.set_current_node_foreign(foreign);
            // OPTIMIZATION: runs of plain text only where their handling is that of
            // the single tokens they stand for. Cells, captions and templates hand
            // text to the in-body rules unchanged.
            m_tokenizer.set_runs_allowed(
                !m_single_steps && run_modes[static_cast<std::size_t>(m_mode)] && !foreign && !m_ignore_next_line_feed);
            m_tokenizer.next_token(m_token);
            // A new token only: a token handled again keeps its acknowledgement.
            m_self_closing_acknowledged = !(m_token.type == T::StartTag && m_token.self_closing);
        }
        handle_token(foreign);
        // An unacknowledged self-closing flag is an error once per token, after its
        // last pass; a token that is reprocessed would otherwise report it once per pass.
        if (!m_self_closing_acknowledged && !m_reprocess) {
            if (record_tree_error()) {
                m_errors.entries.back().kind = ParseErrorKind::NonVoidSelfClosingTag;
            }
            m_self_closing_acknowledged = true;
        }
        if (m_token.type == T::EndOfFile && !m_reprocess) {
            break;
        }
    }
    finish();
}

void TreeBuilder::finish()
{
    // Every element still open ends by implication, but a body or html closed by its
    // end tag.
    flush_pending_text();
    while (!m_open_elements.empty()) {
        auto n = m_open_elements.back();
        m_open_elements.pop_back();
        if ((node_is(n, body) && m_closed_body) || (node_is(n, html) && m_closed_html)) {
            continue;
        }
        m_nodes[n].origin_flags |= origin::end_implied;
        record_end_tag(n);
    }
    // The DOCTYPE strings are always there, empty when no DOCTYPE gave them.
    auto& document = document_content(m_nodes, 0);
    if (!document.doctype_name) {
        document.doctype_name.emplace();
    }
    if (!document.doctype_public_id) {
        document.doctype_public_id.emplace();
    }
    if (!document.doctype_system_id) {
        document.doctype_system_id.emplace();
    }
    m_output.root = m_html_element;
    m_output.document = 0;
    m_output.stopped_early = m_stopped ? 1 : 0;
    flush_token_counts();
    // Texts, child lists and attribute lists of a parse are in the arena; attributes are
    // the one way a node gets memory of its own, and each step that gives them noted its
    // element.
    m_nodes.mark_owners_known();
}

void TreeBuilder::flush_token_counts()
{
    for (std::size_t i = 0; i < m_token_counts.size(); ++i) {
        m_counters.add(i, m_token_counts[i]);
        m_token_counts[i] = 0;
    }
}

ParseOutput parse_html(std::string_view input)
{
    ParseOutput output;
    {
        TreeBuilder builder(input, output);
        builder.run();
    }
    return output;
}

ParseOutput parse_html_in_single_steps_for_testing(std::string_view input)
{
    ParseOutput output;
    {
        TreeBuilder builder(input, output);
        builder.set_single_steps_for_testing();
        builder.run();
    }
    return output;
}

}
