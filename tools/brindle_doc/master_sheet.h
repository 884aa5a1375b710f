#pragma once

#include <string_view>

// The master sheet of the widget renderer, as master.css holds it.
std::string_view brindle_doc_master_sheet();
