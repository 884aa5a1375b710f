// The insertion modes of HTML tree construction other than in body, in head, in
// select and in template, with the scripting flag disabled and no fragment case.
#include "base/check.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/failure_texts.h"
#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

using namespace tag;
using T = TokenType;

namespace {

constexpr TagSet table_context { { table, template_, html } };
constexpr TagSet table_body_context { { tbody, tfoot, thead, template_, html } };
constexpr TagSet row_context { { tr, template_, html } };

}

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

bool TreeBuilder::process_token()
{
    // Modes whose handlers live in their own files bump their own row.
    return process_mode(m_mode);
}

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
        if (m_token.tag != head && m_token.tag != body && m_token.tag != html && m_token.tag != br) {
            record_tree_error();
            return false;
        }
        break;
    default:
        break;
    }
    m_html_element = insert_tag_element(html, origin::implied_element);
    reprocess_in(Mode::BeforeHead);
    return true;
}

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
    record_tree_error();
    pop_required();
    reprocess_in(Mode::InHead);
    return false;
}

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
            record_tree_error();
            flush_pending_text();
            auto head_node = *m_head_element;
            push_open(head_node);
            mode_in_head();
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
    if (m_token.type == T::EndOfFile) {
        record_tree_error();
        ok = false;
        m_reprocess = true;
    }
    pop_required();
    m_mode = m_original_mode;
    return ok;
}

bool TreeBuilder::mode_in_table()
{
    bump(Mode::InTable);
    switch (m_token.type) {
    case T::Character:
    case T::Whitespace:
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
            insert_tag_element(tbody, origin::implied_element);
            return reprocess_in(Mode::InTableBody);
        case table:
            record_tree_error();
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
    m_foster_parenting = true;
    mode_in_body();
    m_foster_parenting = false;
    return false;
}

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
        reconstruct_formatting_elements();
    }
    flush_pending_text();
    m_foster_parenting = false;
    reprocess_in(m_original_mode);
    return ok;
}

bool TreeBuilder::mode_in_caption()
{
    bump(Mode::InCaption);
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
        return reprocess_in(Mode::InTable);
    }
    return mode_in_body();
}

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
    if (!current_node_is(colgroup)) {
        record_tree_error();
        drop_token();
        return false;
    }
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
            push_formatting_entry(-1);
            return true;
        case caption:
        case col:
        case colgroup:
        case tbody:
        case tfoot:
        case thead:
        case tr:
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
            if (!in_table_scope(m_token.tag)) {
                record_tree_error();
                return false;
            }
            if (!in_table_scope(tr)) {
                return true;
            }
            pop_until_in_set(row_context);
            pop_required();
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
                clear_formatting_to_marker();
                m_mode = Mode::InRow;
                return true;
            }
            if (!in_table_scope(t)) {
                record_tree_error();
                return false;
            }
            pop_implied_end_tags(tag_none);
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
    return mode_in_body();
}

bool TreeBuilder::mode_in_select_in_table()
{
    bump(Mode::InSelectInTable);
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
        reset_insertion_mode();
        m_reprocess = true;
        return false;
    }
    if (in_set) {
        record_tree_error();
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

bool TreeBuilder::mode_after_body()
{
    bump(Mode::AfterBody);
    switch (m_token.type) {
    case T::Whitespace:
        return mode_in_body();
    case T::Comment:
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
            if (current_node_is(html)) {
                record_tree_error();
                return false;
            }
            pop_required();
            if (!current_node_is(frameset)) {
                m_mode = Mode::AfterFrameset;
            }
            return true;
        }
        break;
    case T::EndOfFile:
        if (!current_node_is(html)) {
            record_tree_error();
            return false;
        }
        return true;
    default:
        break;
    }
    record_tree_error();
    drop_token();
    return false;
}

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
    record_tree_error();
    reprocess_in(Mode::InBody);
    return false;
}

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
