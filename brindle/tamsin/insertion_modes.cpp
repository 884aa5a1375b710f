// The insertion modes of HTML tree construction around the body and the table
// modes: the dispatcher, initial to after head, text, after body, frameset and
// after after frameset, with the scripting flag disabled and no fragment case.
#include "base/check.h"
#include "brindle/tamsin/failure_texts.h"
#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

using namespace tag;
using T = TokenType;

// Runs the handler for the mode passed in, which need not equal m_mode. There is no default case,
// so a compiler with switch warnings can point out a Mode value that lacks a handler.
bool TreeBuilder::process_mode(Mode mode)
{
    switch (mode) {
    case Mode::Initial:
        return mode_initial();
    case Mode::BeforeHtml:
        return mode_before_html();
    case Mode::BeforeHead:
        return mode_before_head();
    case Mode::InHead:
        return mode_in_head();
    case Mode::InHeadNoscript:
        return mode_in_head_noscript();
    case Mode::AfterHead:
        return mode_after_head();
    case Mode::InBody:
        return mode_in_body();
    case Mode::Text:
        return mode_text();
    case Mode::InTable:
        return mode_in_table();
    case Mode::InTableText:
        return mode_in_table_text();
    case Mode::InCaption:
        return mode_in_caption();
    case Mode::InColumnGroup:
        return mode_in_column_group();
    case Mode::InTableBody:
        return mode_in_table_body();
    case Mode::InRow:
        return mode_in_row();
    case Mode::InCell:
        return mode_in_cell();
    case Mode::InSelect:
        return mode_in_select();
    case Mode::InSelectInTable:
        return mode_in_select_in_table();
    case Mode::InTemplate:
        return mode_in_template();
    case Mode::AfterBody:
        return mode_after_body();
    case Mode::InFrameset:
        return mode_in_frameset();
    case Mode::AfterFrameset:
        return mode_after_frameset();
    case Mode::AfterAfterBody:
        return mode_after_after_body();
    case Mode::AfterAfterFrameset:
        return mode_after_after_frameset();
    }
    BASE_UNREACHABLE();
}

// Handles the current token under the current mode. One token may pass through several modes: a
// document that starts with <p> goes from Initial to BeforeHtml, BeforeHead, InHead, AfterHead and
// InBody, gaining html, head and body on the way, before the p itself is inserted.
bool TreeBuilder::process_token()
{
    // Modes whose handlers live in their own files bump their own row.
    return process_mode(m_mode);
}

// Waits for a doctype. Whitespace is discarded, and comments go under node 0, the document, as no
// element exists yet. The first other token means the doctype is absent, which puts the document
// in quirks mode.
bool TreeBuilder::mode_initial()
{
    bump(Mode::Initial);
    switch (m_token.type) {
    case T::Whitespace:
        return true;
    case T::Comment:
        insert_comment(0);
        return true;
    case T::Doctype:
        return handle_initial_doctype();
    default:
        break;
    }
    record_tree_error();
    document_content(m_nodes, 0).document_mode = DocumentMode::Quirks;
    reprocess_in(Mode::BeforeHtml);
    return false;
}

// Makes sure the html element exists before moving on. It comes either from the token, keeping
// that tag's data, or as an implied element, and both paths store it in m_html_element.
bool TreeBuilder::mode_before_html()
{
    bump(Mode::BeforeHtml);
    switch (m_token.type) {
    case T::Doctype:
        record_tree_error();
        return false;
    case T::Comment:
        insert_comment(0);
        return true;
    case T::Whitespace:
        return true;
    case T::StartTag:
        if (m_token.tag == html) {
            m_html_element = insert_token_element();
            m_mode = Mode::BeforeHead;
            return true;
        }
        break;
    case T::EndTag:
        // Only these four end tags may imply the html element. A stray </p> here is an error and
        // creates nothing, while </body> falls through and builds the element.
        if (m_token.tag != head && m_token.tag != body && m_token.tag != html && m_token.tag != br) {
            record_tree_error();
            return false;
        }
        break;
    default:
        break;
    }
    m_html_element = insert_tag_element(html, origin::implied_element);
    // The token that forced the implied element has not been used up yet, so it must be handled
    // again in the next mode. An explicit html tag is consumed and only changes m_mode.
    reprocess_in(Mode::BeforeHead);
    return true;
}

// Makes sure a head element exists. Both ways on to InHead set m_head_element, which
// mode_after_head later dereferences to put late head content back into the head.
bool TreeBuilder::mode_before_head()
{
    bump(Mode::BeforeHead);
    switch (m_token.type) {
    case T::Whitespace:
        return true;
    case T::Comment:
        insert_comment(required_current_node());
        return true;
    case T::Doctype:
        record_tree_error();
        return false;
    case T::StartTag:
        if (m_token.tag == html) {
            return mode_in_body();
        }
        if (m_token.tag == head) {
            m_head_element = insert_token_element();
            m_mode = Mode::InHead;
            return true;
        }
        break;
    case T::EndTag:
        // As before the html element, these end tags imply the missing element and are handled
        // again, while other end tags are ignored with an error.
        if (m_token.tag != head && m_token.tag != body && m_token.tag != html && m_token.tag != br) {
            record_tree_error();
            return false;
        }
        break;
    default:
        break;
    }
    m_head_element = insert_tag_element(head, origin::implied_element);
    reprocess_in(Mode::InHead);
    return true;
}

// Covers noscript inside the head with scripting disabled. Allowed content is passed to the head
// rules while noscript stays the current node, so links and styles become its children.
bool TreeBuilder::mode_in_head_noscript()
{
    bump(Mode::InHeadNoscript);
    switch (m_token.type) {
    case T::Doctype:
        record_tree_error();
        return false;
    case T::Whitespace:
    case T::Comment:
        return mode_in_head();
    case T::StartTag:
        switch (m_token.tag) {
        case html:
            return mode_in_body();
        case basefont:
        case bgsound:
        case link:
        case meta:
        case noframes:
        case style:
            return mode_in_head();
        case head:
        case noscript:
            record_tree_error();
            drop_token();
            return false;
        default:
            break;
        }
        break;
    case T::EndTag:
        // The current node is taken to be the noscript that mode_in_head pushed, so one pop makes
        // the head current again and matches the return to InHead.
        if (m_token.tag == noscript) {
            pop_required();
            m_mode = Mode::InHead;
            return true;
        }
        if (m_token.tag != br) {
            record_tree_error();
            return false;
        }
        break;
    default:
        break;
    }
    // Content not allowed here closes the noscript and is tried again as head content. For
    // <noscript><p> the p closes noscript here, then InHead closes the head, and the p finally
    // lands in the body.
    record_tree_error();
    pop_required();
    reprocess_in(Mode::InHead);
    return false;
}

// Covers the gap between head and body. Here the head is off the stack but still reachable through
// m_head_element, and a body is implied by the first token that needs one.
bool TreeBuilder::mode_after_head()
{
    bump(Mode::AfterHead);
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
        case body:
            insert_token_element();
            // An explicit body tag rules out a later frameset from replacing the body. The implied
            // body below leaves the flag alone, so that remains possible until other content
            // clears it.
            m_frameset_ok = false;
            m_mode = Mode::InBody;
            return true;
        case frameset:
            insert_token_element();
            m_mode = Mode::InFrameset;
            return true;
        case base:
        case basefont:
        case bgsound:
        case link:
        case meta:
        case noframes:
        case script:
        case style:
        case template_:
        case title: {
            // Head content arriving after the head was closed is still put into the head, by
            // placing that element back on the stack for the length of one token.
            record_tree_error();
            // Buffered whitespace belongs to the node that is current now. It has to be written
            // out before the head becomes current, or it would end up inside the head.
            flush_pending_text();
            auto head_node = *m_head_element;
            push_open(head_node);
            mode_in_head();
            // Removes the head by identity rather than popping the top, because the head rules may
            // have left a new element above it. After a late <script> the stack goes from html,
            // head, script to html, script, and the mode chosen by mode_in_head stays in force.
            remove_from_stack(head_node);
            return false;
        }
        case head:
            record_tree_error();
            drop_token();
            return false;
        default:
            break;
        }
        break;
    case T::EndTag:
        if (m_token.tag == template_) {
            return mode_in_head();
        }
        // These end tags fall through and imply a body, in which they are then handled again.
        if (m_token.tag != body && m_token.tag != html && m_token.tag != br) {
            record_tree_error();
            return false;
        }
        break;
    default:
        break;
    }
    insert_tag_element(body, origin::implied_element);
    reprocess_in(Mode::InBody);
    return true;
}

// Collects the raw content of an element such as title, style or script. Anything that is not text
// ends it: the element is popped and the mode saved in m_original_mode comes back.
bool TreeBuilder::mode_text()
{
    bump(Mode::Text);
    if (m_token.type == T::Character || m_token.type == T::Whitespace) {
        add_pending_character(m_token.code_point, m_token.type);
        return true;
    }
    if (m_token.type == T::TextRun) {
        add_pending_run();
        return true;
    }
    bool ok = true;
    // End of input inside such an element is an error, but the token must still reach the restored
    // mode so that the remaining open elements are dealt with. An end tag is used up here and
    // needs no second pass.
    if (m_token.type == T::EndOfFile) {
        record_tree_error();
        ok = false;
        m_reprocess = true;
    }
    pop_required();
    m_mode = m_original_mode;
    return ok;
}

// Handles what follows the body's end. The body and html elements can still be on the stack, so
// stray content is simply sent back to the body rules after an error.
bool TreeBuilder::mode_after_body()
{
    bump(Mode::AfterBody);
    switch (m_token.type) {
    case T::Whitespace:
        return mode_in_body();
    case T::Comment:
        // The bottom of the stack is the html element, so a comment after </body> becomes a child
        // of html, not of body. Node 0, the document, is used if nothing is open.
        insert_comment(m_open_elements.empty() ? 0 : m_open_elements.front());
        return true;
    case T::Doctype:
        record_tree_error();
        return false;
    case T::StartTag:
        if (m_token.tag == html) {
            return mode_in_body();
        }
        break;
    case T::EndTag:
        if (m_token.tag == html) {
            // front() is undefined on an empty vector, so the check has to come first. The html
            // element is only marked as ended and stays open, which lets later content return to
            // the body.
            if (m_open_elements.empty()) {
                fatal(text_open_element);
            }
            record_end_tag(m_open_elements.front());
            m_mode = Mode::AfterAfterBody;
            return true;
        }
        break;
    case T::EndOfFile:
        return true;
    default:
        break;
    }
    record_tree_error();
    reprocess_in(Mode::InBody);
    return false;
}

// Builds nested framesets. A nested start tag leaves the mode unchanged, so the stack alone tells
// how deep the nesting is.
bool TreeBuilder::mode_in_frameset()
{
    bump(Mode::InFrameset);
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
        case frameset:
            insert_token_element();
            return true;
        case frame:
            insert_and_pop();
            return true;
        case noframes:
            return mode_in_head();
        default:
            break;
        }
        break;
    case T::EndTag:
        if (m_token.tag == frameset) {
            // With html as the current node there is no frameset left to close, and popping would
            // remove the root.
            if (current_node_is(html)) {
                record_tree_error();
                return false;
            }
            pop_required();
            // Tested after the pop, so the mode changes only when the outermost frameset closes.
            // With html, frameset, frameset the first end tag leaves a frameset current and the
            // mode stays; the second leaves html and moves to AfterFrameset.
            if (!current_node_is(frameset)) {
                m_mode = Mode::AfterFrameset;
            }
            return true;
        }
        break;
    case T::EndOfFile:
        // Input that ends with a frameset still open is an error, and it is not handled again.
        if (!current_node_is(html)) {
            record_tree_error();
            return false;
        }
        return true;
    default:
        break;
    }
    // Unlike the body modes, nothing is implied or reopened here: content that does not fit is
    // discarded.
    record_tree_error();
    drop_token();
    return false;
}

// Follows the outermost frameset. Whitespace is kept, noframes is still accepted through the head
// rules, and an html end tag leads to the last frameset mode.
bool TreeBuilder::mode_after_frameset()
{
    bump(Mode::AfterFrameset);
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
        if (m_token.tag == html) {
            return mode_in_body();
        }
        // The noframes text is read in text mode, which afterwards returns to m_original_mode.
        if (m_token.tag == noframes) {
            return mode_in_head();
        }
        break;
    case T::EndTag:
        if (m_token.tag == html) {
            if (m_open_elements.empty()) {
                fatal(text_open_element);
            }
            record_end_tag(m_open_elements.front());
            m_mode = Mode::AfterAfterFrameset;
            return true;
        }
        break;
    case T::EndOfFile:
        return true;
    default:
        break;
    }
    record_tree_error();
    drop_token();
    return false;
}

// Reached after the html end tag. Comments now go under the document, next to html, where
// mode_after_body would still have put them inside it.
bool TreeBuilder::mode_after_after_body()
{
    bump(Mode::AfterAfterBody);
    switch (m_token.type) {
    case T::Comment:
        insert_comment(0);
        return true;
    case T::Doctype:
    case T::Whitespace:
        return mode_in_body();
    case T::StartTag:
        if (m_token.tag == html) {
            return mode_in_body();
        }
        break;
    case T::EndOfFile:
        return true;
    default:
        break;
    }
    // Late content such as <p> after </html> is an error but is not lost: it goes back to the body
    // rules, and the mode becomes InBody again.
    record_tree_error();
    reprocess_in(Mode::InBody);
    return false;
}

// Final state of a frameset document. Comments go under the document as in mode_after_after_body,
// but other late content is dropped, since there is no body to return it to.
bool TreeBuilder::mode_after_after_frameset()
{
    bump(Mode::AfterAfterFrameset);
    switch (m_token.type) {
    case T::Comment:
        insert_comment(0);
        return true;
    case T::Doctype:
    case T::Whitespace:
        return mode_in_body();
    case T::StartTag:
        if (m_token.tag == html) {
            return mode_in_body();
        }
        if (m_token.tag == noframes) {
            return mode_in_head();
        }
        break;
    case T::EndOfFile:
        return true;
    default:
        break;
    }
    record_tree_error();
    drop_token();
    return false;
}

}
