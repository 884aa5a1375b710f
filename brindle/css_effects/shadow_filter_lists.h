#pragma once

#include <span>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/element/computed_values.h"

namespace brindle::css_effects {

// A box-shadow or text-shadow list: shadows separated by commas, each two to four lengths
// (offsets, blur, spread), at most one colour and "inset", in any order. True with an empty
// list for "none"; false with an empty list for an invalid value. `container` (may be null)
// resolves colour names.
bool parse_shadow_list(css::DocumentContainer* container, std::span<css::CssToken const> values,
    std::vector<element::ShadowEntry>& output);

// The most component values a filter list may have; a longer one is not parsed.
constexpr std::size_t filter_list_limit = 32;

// A filter or backdrop-filter list of filter functions, lengths as parsed (not resolved).
// True with an empty list for "none"; false with an empty list for an invalid value or one
// of more than 32 component values.
bool parse_filter_list(css::DocumentContainer* container, std::span<css::CssToken const> values,
    std::vector<element::FilterEntry>& output);

}
