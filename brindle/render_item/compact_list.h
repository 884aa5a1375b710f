#pragma once

#include "brindle/element/compact_list.h"
#include "brindle/render_item/list_arena.h"

namespace brindle::render_item {

// The element tree's list, which render items share.
using element::CompactList;

}
