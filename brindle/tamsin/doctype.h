#pragma once

#include <span>
#include <string_view>

#include "brindle/tamsin/parser_node.h"
#include "brindle/tamsin/token.h"

namespace brindle::tamsin {

// The document mode that a DOCTYPE gives (HTML, the initial insertion mode).
DocumentMode compute_document_mode(DoctypeRecord const& doctype);
// Whether the DOCTYPE is a conforming one (html, legacy-compat or an obsolete
// permitted one). The caller records the parse error.
bool doctype_is_conforming(DoctypeRecord const& doctype);
// Whether `identifier` starts with one of `list`, ignoring ASCII case; an empty
// identifier starts with none.
bool prefix_list_matches(std::string_view identifier, std::span<std::string_view const> list);
bool is_obsolete_permitted_doctype(
    DoctypeRecord const& doctype, std::string_view public_id, std::string_view system_id, bool may_be_missing);

}
