// HTML tree construction: the in head, in select and in template insertion modes,
// with the scripting flag disabled and no fragment case.
#include "base/check.h"
#include "brindle/tamsin/failure_texts.h"
#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

using namespace tag;
using T = TokenType;

// Handles a token by the head rules. The select, template, noscript, after head and frameset
// handlers also call it directly for a few tags, so it can run while m_mode is something else. A
// case that does not assign m_mode therefore leaves the caller's mode in force. Such a delegated
// token bumps the InHead row as well as the caller's own row.
bool TreeBuilder::mode_in_head()
{
    bump(Mode::InHead);
    switch (m_token.type) {
    case T::Whitespace:
        add_pending_character(m_token.code_point, m_token.type);
        return true;
    case T::Comment:
        insert_comment(required_current_node());
        return true;
    case T::Doctype:
        record_tree_error();
        return false;
    case T::StartTag:
        switch (m_token.tag) {
        case html:
            return mode_in_body();
        case base:
        case basefont:
        case bgsound:
        case link:
        case meta:
            insert_and_pop();
            return true;
        case title:
            text_element(TokenizerState::Rcdata);
            return true;
        case style:
        case noframes:
            text_element(TokenizerState::Rawtext);
            return true;
        // With scripting disabled the content of noscript is parsed as ordinary markup, so the
        // element stays open under its own mode instead of going through text_element.
        case noscript:
            insert_token_element();
            m_mode = Mode::InHeadNoscript;
            return true;
        case script:
            text_element(TokenizerState::ScriptData);
            return true;
        case template_:
            insert_token_element();
            // This marker pairs with clear_formatting_to_marker at the end tag, which keeps
            // formatting elements opened inside the template from leaking out. The push onto
            // m_template_modes is paired the same way, with one entry per open template.
            push_formatting_entry(-1);
            m_frameset_ok = false;
            m_mode = Mode::InTemplate;
            m_template_modes.push_back(Mode::InTemplate);
            return true;
        case head:
            record_tree_error();
            drop_token();
            return false;
        default:
            break;
        }
        break;
    case T::EndTag:
        switch (m_token.tag) {
        case head:
            pop_required();
            m_mode = Mode::AfterHead;
            return true;
        case template_: {
            if (!template_is_open()) {
                record_tree_error();
                return false;
            }
            pop_implied_end_tags_thoroughly();
            // The result must be taken after the implied end tags are popped and before the
            // template itself goes. For <template><p></template> the p is popped first and ok is
            // true. For <template><b></template> the b is still current, so an error is recorded,
            // but both elements are popped all the same.
            bool ok = current_node_is(template_);
            if (!ok) {
                record_tree_error();
            }
            pop_until_popped(template_);
            clear_formatting_to_marker();
            if (!m_template_modes.empty()) {
                m_template_modes.pop_back();
            }
            // Must follow both the element pop and the m_template_modes pop, because the new mode
            // is worked out from what is still open. With an outer template around this one, its
            // entry is then on top again.
            reset_insertion_mode();
            return ok;
        }
        // These end tags act like unknown content: they close the head and are handled again after
        // it. Other unmatched end tags are ignored with an error.
        case body:
        case html:
        case br:
            break;
        default:
            record_tree_error();
            return false;
        }
        break;
    default:
        break;
    }
    // Anything else ends the head implicitly. The head must leave the stack before the after head
    // rules see the token, since they may insert a body beside it.
    pop_required();
    return reprocess_in(Mode::AfterHead);
}

bool TreeBuilder::mode_in_select()
{
    bump(Mode::InSelect);
    switch (m_token.type) {
    case T::Whitespace:
    case T::Character:
        add_pending_character(m_token.code_point, m_token.type);
        return true;
    case T::Comment:
        insert_comment(required_current_node());
        return true;
    case T::Doctype:
    case T::Nul:
        record_tree_error();
        return false;
    case T::StartTag:
        switch (m_token.tag) {
        case html:
            return mode_in_body();
        case option:
            // Options do not nest, so a new option closes the one before it. In <option>A<option>B
            // the two become siblings.
            if (current_node_is(option)) {
                pop_required();
            }
            insert_token_element();
            return true;
        case optgroup:
        case hr:
            // The order matters because an option can sit inside an optgroup. With select,
            // optgroup, option on the stack, both checks fire in turn and the new element lands
            // directly in the select.
            if (current_node_is(option)) {
                pop_required();
            }
            if (current_node_is(optgroup)) {
                pop_required();
            }
            if (m_token.tag == hr) {
                insert_and_pop();
            } else {
                insert_token_element();
            }
            return true;
        // A nested select start tag acts as an end tag: it closes the open select and is itself
        // discarded, so no second select is created.
        case select:
            record_tree_error();
            drop_token();
            if (in_select_scope(select)) {
                close_select();
            }
            return false;
        case input:
        case keygen:
        case textarea:
            record_tree_error();
            if (!in_select_scope(select)) {
                drop_token();
                return false;
            }
            // The select is closed first, then the same token is handled again under the mode that
            // close_select leaves, so the control ends up outside the select. The token is dropped
            // only in the branch above, where no select is in scope.
            close_select();
            m_reprocess = true;
            return false;
        case script:
        case template_:
            return mode_in_head();
        default:
            break;
        }
        break;
    case T::EndTag:
        switch (m_token.tag) {
        case template_:
            return mode_in_head();
        case optgroup:
            // Looks one below the top so that an optgroup end tag can also close its last option.
            // With html, body, select, optgroup, option the size is 5 and index 3 is the optgroup,
            // so both are popped. With an option directly in the select nothing is popped and the
            // tag is an error. The size test keeps the unsigned subtraction from wrapping.
            if (current_node_is(option) && m_open_elements.size() >= 2
                && node_is(m_open_elements[m_open_elements.size() - 2], optgroup)) {
                pop_required();
            }
            if (current_node_is(optgroup)) {
                pop_required();
                return true;
            }
            record_tree_error();
            return false;
        case option:
            if (current_node_is(option)) {
                pop_required();
                return true;
            }
            record_tree_error();
            return false;
        case select:
            if (in_select_scope(select)) {
                close_select();
                return true;
            }
            record_tree_error();
            return false;
        default:
            break;
        }
        break;
    case T::EndOfFile:
        return mode_in_body();
    default:
        break;
    }
    record_tree_error();
    drop_token();
    return false;
}

bool TreeBuilder::mode_in_template()
{
    bump(Mode::InTemplate);
    // Replaces the top template mode rather than adding one, so the stack depth still matches the
    // open templates, then handles the same token under the new mode.
    auto switch_to = [&](Mode mode) {
        if (!m_template_modes.empty()) {
            m_template_modes.pop_back();
        }
        m_template_modes.push_back(mode);
        return reprocess_in(mode);
    };
    switch (m_token.type) {
    case T::Doctype:
    case T::Comment:
    case T::Whitespace:
    case T::Character:
    case T::Nul:
    case T::TextRun:
        return mode_in_body();
    case T::Cdata:
        return true;
    case T::StartTag:
        switch (m_token.tag) {
        case base:
        case basefont:
        case bgsound:
        case link:
        case meta:
        case noframes:
        case script:
        case style:
        case template_:
        case title:
            // These tags say nothing about the kind of content, so the template mode stays
            // undecided. In <template><link><tr> the link goes through the head rules and only the
            // tr picks InTableBody.
            return mode_in_head();
        case caption:
        case colgroup:
        case tbody:
        case tfoot:
        case thead:
            return switch_to(Mode::InTable);
        case col:
            return switch_to(Mode::InColumnGroup);
        case tr:
            return switch_to(Mode::InTableBody);
        case td:
        case th:
            return switch_to(Mode::InRow);
        default:
            return switch_to(Mode::InBody);
        }
    case T::EndTag:
        if (m_token.tag == template_) {
            return mode_in_head();
        }
        record_tree_error();
        return false;
    // At end of input one open template is closed per pass and the token is handled again, so
    // nested templates unwind from the inside out. With no template open, parsing can simply end.
    case T::EndOfFile:
        if (!template_is_open()) {
            return true;
        }
        record_tree_error();
        pop_until_popped(template_);
        clear_formatting_to_marker();
        if (!m_template_modes.empty()) {
            m_template_modes.pop_back();
        }
        reset_insertion_mode();
        m_reprocess = true;
        return false;
    }
    BASE_UNREACHABLE();
}

}
