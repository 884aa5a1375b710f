#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/document/document.h"

namespace brindle::el_svg {

using element::ElementId;

// The start of an element's content hash, and the 64-bit FNV prime every step multiplies by.
constexpr std::uint64_t svg_hash_start = 0x14650fb0739d0383ULL;
constexpr std::uint64_t svg_hash_prime = 0x100000001b3ULL;

// One FNV-1a step of a running hash over elements.
constexpr std::uint64_t svg_hash_fold(std::uint64_t hash, std::uint64_t value)
{
    return (hash ^ value) * svg_hash_prime;
}

// The FNV-1a hash of what an element draws from itself: its text (text records), its
// matched rules (at most 256) with their applied flags, its tag id in decimal and its
// attributes in name order.
std::uint64_t element_content_hash(document::Document const& document, ElementId id);

// False when the element's paint depends on something outside it (a url( in a paint or
// effect attribute, a declared fill or stroke of raw values with var() or a url(#id), a fill
// or stroke attribute with var(); compared in ASCII lower case); otherwise folds its content
// hash into `hash` and answers true. `hash` is unchanged on false.
bool svg_paint_is_static(document::Document const& document, std::uint64_t& hash, ElementId id);

// Appends the ids (without "#") that the element's fill and then its stroke name with
// url(#id): at most two.
void svg_paint_references(
    document::Document const& document, string_id::StringIdTable& names, ElementId id, std::vector<std::string>& out);

// Appends the ids of the url(#id) references in an attribute text: the text between "#"
// and ")" of each url(, trailing spaces and quotes removed (it may be empty).
void svg_url_references(std::string_view text, std::vector<std::string>& out);

}
