#pragma once

#include <cstdint>

#include "brindle/document/document.h"

namespace brindle::hit {

using element::ElementId;

// The string ids of the interaction pseudo-classes that pointer input sets.
std::uint32_t active_state();
std::uint32_t hover_state();

// Puts the pseudo-class `state` on the element and every ancestor that lacks it; records of
// text-like, script and style kinds never carry one and are passed over. True when any
// element gained it.
bool add_state_chain(document::Document& document, ElementId id, std::uint32_t state);
// Takes `state` off the element and every ancestor; true when any element lost it.
bool remove_state_chain(document::Document& document, ElementId id, std::uint32_t state);

}
