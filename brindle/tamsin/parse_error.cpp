#include "brindle/tamsin/parse_error.h"

namespace brindle::tamsin {

bool ErrorList::record(ParseError&& error)
{
    if (limit >= 0 && entries.size() >= static_cast<std::size_t>(limit)) {
        return false;
    }
    entries.push_back(std::move(error));
    return true;
}

}
