/*
 * Checks a token's type before the fields of that type are read. The accessors hand a wrong type
 * to fatal, while has_attribute just answers false for it. None of them changes the token.
 */
#include "brindle/tamsin/token.h"

#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/failure_texts.h"

namespace brindle::tamsin {

Token& Token::as_start_tag()
{
    if (type != TokenType::StartTag) {
        fatal(typed_text(text_token_of_type, static_cast<std::uint32_t>(type), text_read_as_start_tag));
    }
    return *this;
}

Token const& Token::as_start_tag() const
{
    if (type != TokenType::StartTag) {
        fatal(typed_text(text_token_of_type, static_cast<std::uint32_t>(type), text_read_as_start_tag));
    }
    return *this;
}

Token& Token::expect_start_tag()
{
    if (type != TokenType::StartTag) {
        fatal(text_token_read_as_start_tag);
    }
    return *this;
}

// Start tags fill the same tag field, so only the type check keeps a start tag's id from passing
// as an end tag's.
TagId Token::end_tag_id() const
{
    if (type != TokenType::EndTag) {
        fatal(typed_text(text_token_of_type, static_cast<std::uint32_t>(type), text_read_as_end_tag));
    }
    return tag;
}

DoctypeRecord& Token::as_doctype()
{
    if (type != TokenType::Doctype) {
        fatal(typed_text(text_token_of_type, static_cast<std::uint32_t>(type), text_read_as_doctype));
    }
    return doctype;
}

bool Token::has_attribute(std::string_view name) const
{
    // A reused token can still hold the attributes of an earlier tag, so the type decides before
    // the list is read.
    if (type != TokenType::StartTag) {
        return false;
    }
    for (auto const& attribute : attributes) {
        if (equals_ignoring_ascii_case(attribute.name, name)) {
            return true;
        }
    }
    return false;
}

}
