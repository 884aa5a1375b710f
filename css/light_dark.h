#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace css {

// The position just after a quoted string, comment, unquoted url() body or backslash
// escape that starts at `position`; `position` itself when none starts there.
size_t css_skip_opaque(std::string_view text, size_t position);

// The index of the "*" of the first "*/" at or after `start`.
std::optional<size_t> css_find_comment_end(std::string_view text, size_t start);

// The next "light-dark(" (any case) at an identifier boundary, outside opaque constructs.
std::optional<size_t> css_find_light_dark(std::string_view text, size_t start);

// The text with every light-dark(a, b) replaced by a (light) or b (dark), nested calls
// resolved to 32 levels and at most 4096 calls per level.
std::string css_scan_value(std::string_view text, bool dark, int32_t depth);

}
