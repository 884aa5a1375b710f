#pragma once

#include <cstdint>
#include <string_view>

namespace vellum {

// A source range: byte offsets into the UTF-8 source text, end exclusive, never before start.
struct Span {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };

    std::uint32_t size() const { return end - start; }
    std::string_view text_in(std::string_view source) const { return source.substr(start, end - start); }
    bool operator==(Span const&) const = default;
};

}
