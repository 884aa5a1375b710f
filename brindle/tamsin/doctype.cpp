// HTML tree construction: a DOCTYPE in the initial insertion mode and the document
// mode it gives ("quirks mode" and "limited-quirks mode").
#include "brindle/tamsin/doctype.h"

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/tree_builder.h"

namespace brindle::tamsin {

namespace {

// Compared as prefixes without regard to ASCII case. Each entry ends in "//", so the language part
// that follows is free: "-//W3C//DTD HTML 3.2//EN" matches, while the "3.2" entry does not also
// take in "3.2 Final". Order is irrelevant, as one hit is enough.
constexpr std::string_view quirks_public_prefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};
// Adding or removing an entry stops the build until this count is changed too, which catches a
// line lost by accident.
static_assert(std::size(quirks_public_prefixes) == 55);

// These must match in full, ignoring case. "HTML" as a prefix would catch longer identifiers that
// merely begin with it.
constexpr std::string_view quirks_public_ids[]
    = { "-//W3O//DTD W3 HTML Strict 3.0//EN//", "-/W3C/DTD HTML 4.0 Transitional/EN", "HTML" };
constexpr std::string_view quirks_system_id = "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";
// The mode for these depends on the system identifier: quirks without one, limited quirks with
// one.
constexpr std::string_view html401_prefixes[]
    = { "-//W3C//DTD HTML 4.01 Frameset//", "-//W3C//DTD HTML 4.01 Transitional//" };
// Limited quirks whether or not a system identifier is present.
constexpr std::string_view xhtml10_prefixes[]
    = { "-//W3C//DTD XHTML 1.0 Frameset//", "-//W3C//DTD XHTML 1.0 Transitional//" };

// One accepted pair of identifiers; may_be_missing tells whether the public identifier is also
// accepted without a system identifier.
struct ObsoleteDoctype {
    std::string_view public_id;
    std::string_view system_id;
    bool may_be_missing;
};
// Compared exactly, case included, unlike the quirks lists above.
constexpr ObsoleteDoctype obsolete_permitted[] = {
    { "-//W3C//DTD HTML 4.0//EN", "http://www.w3.org/TR/REC-html40/strict.dtd", true },
    { "-//W3C//DTD HTML 4.01//EN", "http://www.w3.org/TR/html4/strict.dtd", true },
    { "-//W3C//DTD XHTML 1.0 Strict//EN", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd", false },
    { "-//W3C//DTD XHTML 1.1//EN", "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd", false },
};

// Deduces the length N from the array, so tables of different sizes can be passed without stating
// it.
template<std::size_t N> bool matches_any_prefix(std::string_view id, std::string_view const (&list)[N])
{
    return prefix_list_matches(id, std::span<std::string_view const>(list, N));
}

}

bool prefix_list_matches(std::string_view identifier, std::span<std::string_view const> list)
{
    // compute_document_mode passes an absent identifier as empty text, which must match nothing,
    // whatever the list holds.
    if (identifier.empty()) {
        return false;
    }
    for (auto prefix : list) {
        if (starts_with_ignoring_ascii_case(identifier, prefix)) {
            return true;
        }
    }
    return false;
}

// The order of the tests matters: quirks conditions come first and limited quirks is reached only
// when none of them applied. For "-//W3C//DTD HTML 4.01 Transitional//EN" the result is Quirks
// without a system identifier and LimitedQuirks with one.
DocumentMode compute_document_mode(DoctypeRecord const& doctype)
{
    // Absent and empty look the same from here on, so tests that depend on presence must read the
    // flag instead.
    std::string_view public_id = doctype.public_id_present ? std::string_view(doctype.public_identifier) : "";
    std::string_view system_id = doctype.system_id_present ? std::string_view(doctype.system_identifier) : "";
    // Quirks: a forced flag, another name, or an identifier of the quirks lists.
    if (doctype.force_quirks || doctype.name != "html" || matches_any_prefix(public_id, quirks_public_prefixes)) {
        return DocumentMode::Quirks;
    }
    for (auto id : quirks_public_ids) {
        if (equals_ignoring_ascii_case(public_id, id)) {
            return DocumentMode::Quirks;
        }
    }
    if (equals_ignoring_ascii_case(system_id, quirks_system_id)) {
        return DocumentMode::Quirks;
    }
    // Presence counts here, not content: a system identifier that is present but empty skips this
    // branch and ends in limited quirks below.
    if (!doctype.system_id_present && matches_any_prefix(public_id, html401_prefixes)) {
        return DocumentMode::Quirks;
    }
    // Limited quirks: the XHTML 1.0 and, with a system identifier, the HTML 4.01 ones.
    if (matches_any_prefix(public_id, xhtml10_prefixes)
        || (doctype.system_id_present && matches_any_prefix(public_id, html401_prefixes))) {
        return DocumentMode::LimitedQuirks;
    }
    return DocumentMode::NoQuirks;
}

// Matches one row of the table. The public identifier must be present and equal; a missing system
// identifier is then judged by may_be_missing, and a present one must be equal even if it could
// have been left out.
bool is_obsolete_permitted_doctype(
    DoctypeRecord const& doctype, std::string_view public_id, std::string_view system_id, bool may_be_missing)
{
    if (!doctype.public_id_present || doctype.public_identifier != public_id) {
        return false;
    }
    if (!doctype.system_id_present) {
        return may_be_missing;
    }
    return doctype.system_identifier == system_id;
}

// Decides only whether an error is reported and has no influence on the document mode.
// "-//W3C//DTD HTML 4.01//EN" without a system identifier conforms, while "-//W3C//DTD XHTML
// 1.1//EN" without one does not.
bool doctype_is_conforming(DoctypeRecord const& doctype)
{
    if (doctype.name != "html") {
        return false;
    }
    // `<!DOCTYPE html>`, with or without the legacy-compat system identifier.
    if (!doctype.public_id_present
        && (!doctype.system_id_present || doctype.system_identifier == "about:legacy-compat")) {
        return true;
    }
    for (auto const& row : obsolete_permitted) {
        if (is_obsolete_permitted_doctype(doctype, row.public_id, row.system_id, row.may_be_missing)) {
            return true;
        }
    }
    return false;
}

// Returns false for a non-conforming DOCTYPE, but by then the document fields and the insertion
// mode are already set, so false reports an error and does not mean that the token was left
// unhandled.
bool TreeBuilder::handle_initial_doctype()
{
    auto& doctype = m_token.as_doctype();
    // The document is node 0 of the node store.
    auto& document = document_content(m_nodes, 0);
    document.doctype_name = doctype.name;
    document.doctype_public_id = doctype.public_identifier;
    document.doctype_system_id = doctype.system_identifier;
    document.doctype_seen = 1;
    // Taken from the token rather than from the fields just stored, because the presence flags and
    // force_quirks are not among those fields.
    document.document_mode = compute_document_mode(doctype);
    // Set before the conformance check, so that both return paths leave the initial mode.
    m_mode = Mode::BeforeHtml;
    // The DOCTYPE is recorded whatever it is; a non-conforming one is also an error.
    if (!doctype_is_conforming(doctype)) {
        record_tree_error();
        return false;
    }
    return true;
}

}
