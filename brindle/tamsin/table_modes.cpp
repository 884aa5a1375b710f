// The table insertion modes of HTML tree construction: in table, in table text, in
// caption, in column group, in table body, in row, in cell and in select in table,
// with the scripting flag disabled and no fragment case.
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

using namespace tag;
using T = TokenType;

namespace {

// HTML, "clear the stack back to a table context" and its table body and row forms.
constexpr TagSet table_context { { table, template_, html } };
// All three sets hold template_ and html, so a pop to a context stops at an open template or at
// the root and does not reach a table outside the template.
constexpr TagSet table_body_context { { tbody, tfoot, thead, template_, html } };
constexpr TagSet row_context { { tr, template_, html } };

}

// Rules for tokens directly inside a table. The table body and row modes also end here for what
// they do not handle themselves, so m_mode may still name one of them. A branch that records a
// tree error returns false, even when it inserts something or asks for the token to be processed
// again.
bool TreeBuilder::mode_in_table()
{
    bump(Mode::InTable);
    switch (m_token.type) {
    case T::Character:
    case T::Whitespace:
        // Saved before the switch of mode, and taken from m_mode because the call may come from
        // the table body or row mode; the text mode goes back to exactly that one.
        m_original_mode = m_mode;
        return reprocess_in(Mode::InTableText);
    case T::Comment:
        insert_comment(required_current_node());
        return true;
    case T::Doctype:
        record_tree_error();
        return false;
    case T::StartTag:
        switch (m_token.tag) {
        case caption:
            pop_until_in_set(table_context);
            // Pushes the marker that clear_formatting_to_marker goes back to when the caption
            // closes, so formatting opened in the caption does not leak out.
            push_formatting_entry(-1);
            insert_token_element();
            m_mode = Mode::InCaption;
            return true;
        case colgroup:
            pop_until_in_set(table_context);
            insert_token_element();
            m_mode = Mode::InColumnGroup;
            return true;
        case col:
            pop_until_in_set(table_context);
            // A col needs a colgroup around it. The implied one is opened first, and the column
            // group mode then inserts the col itself.
            insert_tag_element(colgroup, origin::implied_element);
            return reprocess_in(Mode::InColumnGroup);
        case tbody:
        case tfoot:
        case thead:
            pop_until_in_set(table_context);
            insert_token_element();
            m_mode = Mode::InTableBody;
            return true;
        case td:
        case th:
        case tr:
            pop_until_in_set(table_context);
            // Missing levels are filled in one mode at a time. A td right inside a table gets an
            // implied tbody here, then an implied tr and a tree error in the table body mode, and
            // is inserted by the row mode. A tr needs the tbody alone.
            insert_tag_element(tbody, origin::implied_element);
            return reprocess_in(Mode::InTableBody);
        case table:
            record_tree_error();
            // A table start tag inside a table first closes the open one; the same token is then
            // processed again and can open the new table. When nothing was closed the token ends
            // here.
            if (close_table()) {
                m_reprocess = true;
            }
            return false;
        case style:
        case script:
        case template_:
            return mode_in_head();
        case input: {
            std::size_t position = 0;
            // A hidden input may stay inside the table, and is popped at once as it has no
            // content. With another type, or without one, the break leads to the foster parenting
            // at the end of the method.
            if (find_attribute(m_token.attributes, "type", &position)
                && equals_ignoring_ascii_case(cut_at_nul(m_token.attributes[position].value), "hidden")) {
                record_tree_error();
                insert_and_pop();
                return false;
            }
            break;
        }
        case form:
            record_tree_error();
            if (template_is_open() || m_form_element) {
                drop_token();
                return false;
            }
            // The form is remembered in m_form_element but popped right away, so the rows that
            // follow do not become its children. While it is remembered, or a template is open,
            // another form is dropped.
            m_form_element = insert_token_element();
            pop_required();
            return false;
        default:
            break;
        }
        break;
    case T::EndTag:
        switch (m_token.tag) {
        case table:
            if (!close_table()) {
                record_tree_error();
                return false;
            }
            return true;
        case body:
        case caption:
        case col:
        case colgroup:
        case html:
        case tbody:
        case td:
        case tfoot:
        case th:
        case thead:
        case tr:
            record_tree_error();
            return false;
        case template_:
            return mode_in_head();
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
    // Whatever does not belong in a table is handled as body content, with the flag on for this
    // one call so that the nodes go to the foster parent instead of into the table. It must be off
    // again before the next token.
    m_foster_parenting = true;
    mode_in_body();
    m_foster_parenting = false;
    return false;
}

// Gathers a run of characters and decides on it as a whole when the first other token arrives. A
// NUL is dropped with an error but does not end the run.
bool TreeBuilder::mode_in_table_text()
{
    bump(Mode::InTableText);
    if (m_token.type == T::Character || m_token.type == T::Whitespace) {
        add_pending_character(m_token.code_point, m_token.type);
        return true;
    }
    if (m_token.type == T::Nul) {
        record_tree_error();
        return false;
    }
    bool ok = true;
    bool has_text = false;
    // One character that is not whitespace decides for the whole run: in space, a, space, the
    // spaces are moved out of the table along with the letter.
    for (auto c : pending_text()) {
        if (!is_html_whitespace(static_cast<unsigned char>(c))) {
            has_text = true;
            break;
        }
    }
    if (has_text) {
        record_tree_error();
        ok = false;
        m_foster_parenting = true;
        // Runs with the flag already on, so reopened formatting elements are foster parented too,
        // and before the flush, so the text goes into them.
        reconstruct_formatting_elements();
    }
    // Also reached by a run of pure whitespace, which goes in with the flag off and stays where it
    // is in the table.
    flush_pending_text();
    m_foster_parenting = false;
    // The flag is off by now, so the token that ended the run follows the normal rules of the
    // saved mode. The result returned is that of the text, not of this token.
    reprocess_in(m_original_mode);
    return ok;
}

bool TreeBuilder::mode_in_caption()
{
    bump(Mode::InCaption);
    // Set for tags that cannot stand in a caption and so end it without a caption end tag; the
    // shared steps are below the switch.
    bool closes = false;
    if (m_token.type == T::StartTag) {
        switch (m_token.tag) {
        case caption:
        case col:
        case colgroup:
        case tbody:
        case td:
        case tfoot:
        case th:
        case thead:
        case tr:
            closes = true;
            break;
        default:
            break;
        }
    } else if (m_token.type == T::EndTag) {
        switch (m_token.tag) {
        case table:
            closes = true;
            break;
        case caption:
            if (!in_table_scope(caption)) {
                record_tree_error();
                return false;
            }
            pop_implied_end_tags(tag_none);
            {
                // Checked after the implied end tags are popped, so an open p is no error but an
                // open b is. Either way the caption is closed, and the result just reports the
                // error.
                bool ok = current_node_is(caption);
                if (!ok) {
                    record_tree_error();
                }
                pop_until_popped(caption);
                clear_formatting_to_marker();
                m_mode = Mode::InTable;
                return ok;
            }
        case body:
        case col:
        case colgroup:
        case html:
        case tbody:
        case td:
        case tfoot:
        case th:
        case thead:
        case tr:
            record_tree_error();
            return false;
        default:
            break;
        }
    }
    if (closes) {
        if (!in_table_scope(caption)) {
            record_tree_error();
            drop_token();
            return false;
        }
        pop_until_popped(caption);
        clear_formatting_to_marker();
        // The tag that ended the caption has not been used yet. A tr, for example, goes on to the
        // table mode, which opens an implied tbody for it.
        return reprocess_in(Mode::InTable);
    }
    return mode_in_body();
}

// Handles what may stand in a colgroup; nearly everything else closes the group and is left to the
// table mode.
bool TreeBuilder::mode_in_column_group()
{
    bump(Mode::InColumnGroup);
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
        if (m_token.tag == col) {
            // A col has no content, so it never stays on the stack; that is also why its end tag
            // is an error below.
            insert_and_pop();
            return true;
        }
        if (m_token.tag == template_) {
            return mode_in_head();
        }
        break;
    case T::EndTag:
        if (m_token.tag == colgroup) {
            if (!current_node_is(colgroup)) {
                record_tree_error();
                return false;
            }
            pop_required();
            m_mode = Mode::InTable;
            return true;
        }
        if (m_token.tag == col) {
            record_tree_error();
            return false;
        }
        if (m_token.tag == template_) {
            return mode_in_head();
        }
        break;
    case T::EndOfFile:
        return mode_in_body();
    default:
        break;
    }
    // The current node may be something other than a colgroup, such as a template. There is then
    // no group to close, and the token is dropped.
    if (!current_node_is(colgroup)) {
        record_tree_error();
        drop_token();
        return false;
    }
    // The colgroup needs no end tag: a tbody start tag, for example, pops it here and is then
    // handled by the table mode.
    pop_required();
    return reprocess_in(Mode::InTable);
}

bool TreeBuilder::mode_in_table_body()
{
    bump(Mode::InTableBody);
    if (m_token.type == T::StartTag) {
        switch (m_token.tag) {
        case tr:
            pop_until_in_set(table_body_context);
            insert_token_element();
            m_mode = Mode::InRow;
            return true;
        case th:
        case td:
            // A cell without a row: the error is recorded, an implied tr opened, and the row mode
            // inserts the cell. The result stays false for that error, whatever the row mode
            // returns.
            record_tree_error();
            pop_until_in_set(table_body_context);
            insert_tag_element(tr, origin::implied_element);
            reprocess_in(Mode::InRow);
            return false;
        case caption:
        case col:
        case colgroup:
        case tbody:
        case tfoot:
        case thead:
            // Looks for any open tbody, thead or tfoot, going no further than the nearest table,
            // template or html. Having found one guarantees that the two pops below end on that
            // section: the first makes it the current node, the second removes it.
            if (!scope_has({ tbody, thead, tfoot }, false, TagSet { { html, table, template_ } })) {
                record_tree_error();
                drop_token();
                return false;
            }
            pop_until_in_set(table_body_context);
            pop_required();
            return reprocess_in(Mode::InTable);
        default:
            break;
        }
    } else if (m_token.type == T::EndTag) {
        switch (m_token.tag) {
        case tbody:
        case tfoot:
        case thead:
            if (!in_table_scope(m_token.tag)) {
                record_tree_error();
                return false;
            }
            pop_until_in_set(table_body_context);
            pop_required();
            m_mode = Mode::InTable;
            return true;
        case table:
            if (!scope_has({ tbody, thead, tfoot }, false, TagSet { { html, table, template_ } })) {
                record_tree_error();
                return false;
            }
            pop_until_in_set(table_body_context);
            pop_required();
            // Only the section is closed here; the table mode closes the table with the same end
            // tag.
            return reprocess_in(Mode::InTable);
        case body:
        case caption:
        case col:
        case colgroup:
        case html:
        case td:
        case th:
        case tr:
            record_tree_error();
            return false;
        default:
            break;
        }
    }
    // m_mode is left as it is, so text between rows comes back to this mode once the text mode is
    // done.
    return mode_in_table();
}

bool TreeBuilder::mode_in_row()
{
    bump(Mode::InRow);
    if (m_token.type == T::StartTag) {
        switch (m_token.tag) {
        case th:
        case td:
            pop_until_in_set(row_context);
            insert_token_element();
            m_mode = Mode::InCell;
            // The marker keeps formatting elements opened before the cell from being reopened in
            // it, and limits what closing the cell clears.
            push_formatting_entry(-1);
            return true;
        case caption:
        case col:
        case colgroup:
        case tbody:
        case tfoot:
        case thead:
        case tr:
            // Without an open row there is nothing to close. After this check the pop to the row
            // context is sure to stop at the tr, which pop_required then removes.
            if (!in_table_scope(tr)) {
                record_tree_error();
                drop_token();
                return false;
            }
            pop_until_in_set(row_context);
            pop_required();
            return reprocess_in(Mode::InTableBody);
        default:
            break;
        }
    } else if (m_token.type == T::EndTag) {
        switch (m_token.tag) {
        case tr:
            // OPTIMIZATION: the row is the current node, the usual case; the rules
            // below then pop just it.
            if (!m_single_steps && current_node_is(tr)) {
                pop_required_inline();
                m_mode = Mode::InTableBody;
                return true;
            }
            if (!in_table_scope(tr)) {
                record_tree_error();
                return false;
            }
            pop_until_in_set(row_context);
            pop_required();
            m_mode = Mode::InTableBody;
            return true;
        case table:
            if (!in_table_scope(tr)) {
                record_tree_error();
                return false;
            }
            pop_until_in_set(row_context);
            pop_required();
            return reprocess_in(Mode::InTableBody);
        case tbody:
        case tfoot:
        case thead:
            // Two questions in this order: an end tag for a section that is not open is an error,
            // while an open section without an open row is ignored without one.
            if (!in_table_scope(m_token.tag)) {
                record_tree_error();
                return false;
            }
            if (!in_table_scope(tr)) {
                return true;
            }
            pop_until_in_set(row_context);
            pop_required();
            // One level is closed per mode: the row here, the section by the table body mode when
            // it sees the same end tag.
            return reprocess_in(Mode::InTableBody);
        case body:
        case caption:
        case col:
        case colgroup:
        case html:
        case td:
        case th:
            record_tree_error();
            return false;
        default:
            break;
        }
    }
    return mode_in_table();
}

bool TreeBuilder::mode_in_cell()
{
    bump(Mode::InCell);
    if (m_token.type == T::EndTag) {
        switch (m_token.tag) {
        case td:
        case th: {
            auto t = m_token.tag;
            // OPTIMIZATION: the cell itself is the current node, the usual case. The
            // rules below then pop just it: it is in table scope, no implied end tag
            // stands above it, and it matches.
            if (!m_single_steps && current_node_is(t)) {
                pop_required_inline();
                // Needed in the shortcut as well, since opening the cell pushed a marker.
                clear_formatting_to_marker();
                m_mode = Mode::InRow;
                return true;
            }
            if (!in_table_scope(t)) {
                record_tree_error();
                return false;
            }
            pop_implied_end_tags(tag_none);
            // False when an element without an implied end, such as a b, is still open in the
            // cell. The error is recorded, but the cell is closed all the same.
            bool ok = current_node_is(t);
            if (!ok) {
                record_tree_error();
            }
            pop_until_popped(t);
            clear_formatting_to_marker();
            m_mode = Mode::InRow;
            return ok;
        }
        case body:
        case caption:
        case col:
        case colgroup:
        case html:
            record_tree_error();
            return false;
        case table:
        case tbody:
        case tfoot:
        case thead:
        case tr:
            if (!in_table_scope(m_token.tag)) {
                record_tree_error();
                return false;
            }
            // The tag ends the row, the section or the table, so the cell has to go first. For a
            // tr end tag after cell text, the cell is closed and the tag is then processed again.
            close_cell(in_table_scope(td) ? td : th);
            m_reprocess = true;
            return true;
        default:
            break;
        }
    } else if (m_token.type == T::StartTag) {
        switch (m_token.tag) {
        case caption:
        case col:
        case colgroup:
        case tbody:
        case td:
        case tfoot:
        case th:
        case thead:
        case tr:
            // A start tag of table structure closes whichever cell is open, so a td after a td
            // needs no end tag between them. With neither kind in scope it is dropped.
            if (!in_table_scope(td) && !in_table_scope(th)) {
                record_tree_error();
                drop_token();
                return false;
            }
            close_cell(in_table_scope(td) ? td : th);
            m_reprocess = true;
            return true;
        default:
            break;
        }
    }
    // Cell content, text included, follows the body rules directly and is not gathered by the
    // table text mode.
    return mode_in_body();
}

bool TreeBuilder::mode_in_select_in_table()
{
    bump(Mode::InSelectInTable);
    // True for start and end tags of table parts, which may break out of the select; all other
    // tokens go on to the plain select mode.
    bool in_set = false;
    if (m_token.type == T::StartTag || m_token.type == T::EndTag) {
        switch (m_token.tag) {
        case caption:
        case table:
        case tbody:
        case tfoot:
        case thead:
        case tr:
        case td:
        case th:
            in_set = true;
            break;
        default:
            break;
        }
    }
    if (in_set && m_token.type == T::StartTag) {
        record_tree_error();
        pop_until_popped(select);
        // The mode around the select is worked out anew after the pop, so the token is sent round
        // again with m_reprocess rather than to a mode named here.
        reset_insertion_mode();
        m_reprocess = true;
        return false;
    }
    if (in_set) {
        record_tree_error();
        // Unlike a start tag, an end tag closes the select only if its element is open: a th end
        // tag in a select inside a td is an error and leaves the select open.
        if (!in_table_scope(m_token.tag)) {
            return false;
        }
        pop_until_popped(select);
        reset_insertion_mode();
        m_reprocess = true;
        return false;
    }
    return mode_in_select();
}

}
