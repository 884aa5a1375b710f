#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "brindle/element/compact_list.h"
#include "brindle/element/list_arena.h"

namespace brindle::element {

// An index into a document's element list (as `element_record.h` names it).
using ElementId = std::uint32_t;

// A record's children, in the size of one pointer. An element's list comes from its
// document's arena (`use_arena`), and gives its block back to it when it goes.
using ChildList = CompactList<ElementId>;
// The blocks of the child lists of one document's records.
using ChildListArena = ListArena;

// A record moved within its document's list of records (which grows) keeps its block.
static_assert(std::is_nothrow_move_constructible_v<ChildList>);

// `std::erase` and `std::erase_if` of a list: the count of ids removed.
inline std::size_t erase(ChildList& list, ElementId id)
{
    ElementId* const kept_end = std::remove(list.begin(), list.end(), id);
    auto const removed = static_cast<std::size_t>(list.end() - kept_end);
    list.erase(kept_end, list.end());
    return removed;
}
template<typename Predicate> std::size_t erase_if(ChildList& list, Predicate predicate)
{
    ElementId* const kept_end = std::remove_if(list.begin(), list.end(), predicate);
    auto const removed = static_cast<std::size_t>(list.end() - kept_end);
    list.erase(kept_end, list.end());
    return removed;
}

}
