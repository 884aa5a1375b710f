#pragma once

#include <string_view>

namespace widget_sandbox::host::texts {

// A runtime frame whose payload does not decode; {} take the kind and the runtime id.
inline constexpr std::string_view form_does_not_decode = "kind {} on runtime {} with a form that does not decode";

// The label of a stopped widget when the theme setup gives none.
inline constexpr std::string_view default_stopped_label = "Widget stopped";

}
