#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace document {

// The text's user-perceived pieces for letter spacing: a new piece before every code point
// (UTF-8 read leniently) except combining marks, variation selectors, skin-tone modifiers,
// tag characters, U+200D and the code point after a U+200D.
std::vector<std::string_view> split_clusters(std::string_view text);

// The runs of bytes between spaces (0x20 or the no-break space C2 A0), and each space as a
// piece of its own, in order.
std::vector<std::string_view> split_at_spaces(std::string_view text);

// The byte offsets where a line may be cut without splitting a cluster: 0, every cluster
// start, the length; every offset for printable ASCII. Regional-indicator pairs stay whole.
std::vector<std::uint64_t> cluster_boundaries(std::string_view text);

// The number of spaces (0x20 or C2 A0) in the text.
std::size_t count_spaces(std::string_view text);

}

namespace document {

// The cluster boundaries of a text (up to its first NUL byte) from a boundary `start` on,
// found as far as they are asked for: a line-break search over a long text reads only about
// a line of it.
class ClusterBoundaryCursor {
public:
    ClusterBoundaryCursor(std::string_view text, std::size_t start);
    // The i-th boundary at or after `start` (the 0th is `start`); none past the end.
    std::optional<std::uint64_t> at(std::size_t index);

private:
    std::string_view m_text;
    std::size_t m_start { 0 };
    std::size_t m_position { 0 };
    std::uint32_t m_previous { 0 };
    std::size_t m_indicators { 0 };
    bool m_done { false };
    std::vector<std::uint64_t> m_found;
};

}
