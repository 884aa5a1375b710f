/*
 * Joins failure texts with a type number, and prints a text before aborting the process.
 */
#include "brindle/tamsin/failure_texts.h"

#include <cstdio>
#include <cstdlib>

namespace brindle::tamsin {

std::string typed_text(std::string_view prefix, std::uint32_t type, std::string_view suffix)
{
    std::string text(prefix);
    text += ' ';
    text += std::to_string(type);
    text += ' ';
    text += suffix;
    return text;
}

void fatal(std::string_view text)
{
    // The precision is needed because a string_view need not end in a null.
    std::fprintf(stderr, "tamsin: %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
}

}
