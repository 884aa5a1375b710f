#include "ozmin-safe/vellum/vellum_semantic/edit_distance.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

namespace vellum::semantic {

namespace {

// Decodes one scalar value; a malformed byte counts as one value of its own.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    auto const lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) {
        length = 1;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    return value;
}

}

std::uint32_t edit_distance(std::string_view a, std::string_view b)
{
    // The longer text (by bytes) drives the outer loop.
    if (a.size() < b.size()) {
        std::swap(a, b);
    }
    // The shorter one as code points.
    absl::InlinedVector<char32_t, 32> second;
    for (std::size_t i = 0; i < b.size();) {
        second.push_back(next_code_point(b, i));
    }
    std::size_t const n = second.size();
    // Previous row 0, 1, ..., n.
    absl::InlinedVector<std::uint32_t, 33> previous(n + 1);
    absl::InlinedVector<std::uint32_t, 33> current(n + 1);
    for (std::size_t j = 0; j <= n; ++j) {
        previous[j] = static_cast<std::uint32_t>(j);
    }
    // One row per code point of the first text.
    std::uint32_t i = 0;
    for (std::size_t at = 0; at < a.size();) {
        char32_t const c = next_code_point(a, at);
        current[0] = ++i;
        for (std::size_t j = 1; j <= n; ++j) {
            std::uint32_t const substitution = previous[j - 1] + (c == second[j - 1] ? 0 : 1);
            current[j] = std::min({ substitution, previous[j] + 1, current[j - 1] + 1 });
        }
        std::swap(previous, current);
    }
    // The last entry of the final row.
    return previous[n];
}

}
