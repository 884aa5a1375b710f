/*
 * Quotes a text for failure messages, reserving the exact result size before appending.
 */
#include "base/failure_text.h"

namespace base {

std::string quoted(std::string_view text)
{
    constexpr size_t max_quoted_bytes = 64;
    std::string out;
    // Quotes add 2 bytes and the stops 3: 64 bytes give 66, 65 give 69.
    out.reserve(text.size() > max_quoted_bytes ? max_quoted_bytes + 5 : text.size() + 2);
    out += '"';
    if (text.size() > max_quoted_bytes) {
        out.append(text.substr(0, max_quoted_bytes));
        out += "...";
    } else {
        out.append(text);
    }
    out += '"';
    return out;
}

}
