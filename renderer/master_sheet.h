#pragma once

#include <string_view>

namespace renderer {

// The master sheet every widget document is styled on: the default rendering of HTML
// elements, before the form-control and themed sheets.
std::string_view master_sheet();

}
