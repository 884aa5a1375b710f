/*
 * Moves an error into the list, or when full counts it and leaves it unmoved.
 */
#include "brindle/tamsin/parse_error.h"

namespace brindle::tamsin {

bool ErrorList::record(ParseError&& error)
{
    if (is_full()) {
        count_dropped();
        return false;
    }
    entries.push_back(std::move(error));
    return true;
}

}
