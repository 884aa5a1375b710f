#pragma once

#include "brindle/element/list_arena.h"

namespace brindle::render_item {

// The element tree's arena, which render items share.
using element::ListArena;
using element::ListHeader;

}
