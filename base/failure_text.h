#pragma once

#include <string>
#include <string_view>

namespace base {

// A quoted text inside a failure text: between double-quote characters, cut after
// 64 bytes with three full stops before the closing quote.
std::string quoted(std::string_view text);

}
