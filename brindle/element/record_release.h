#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brindle/element/element_record.h"

namespace brindle::element {

// Whether destroying `record` would do nothing but let go of its style: no element or cold
// fields, a text within the string's own room, at most one render item (kept inline), and
// a child list that holds no block to give back.
inline bool owns_only_its_style(ElementRecord const& record)
{
    // A text kept inside the string's own bytes owns no memory; a block of the heap never
    // lies there.
    auto const text_at = reinterpret_cast<std::uintptr_t>(record.text.data());
    auto const string_at = reinterpret_cast<std::uintptr_t>(&record.text);
    bool const inline_text = text_at - string_at < sizeof(std::string);
    return !record.fields && !record.cold && inline_text && !record.render_items.holds_block()
        && !record.children.holds_block() && !record.children.holds_heap_block();
}

// Ends `records` and every record in it, as its destructor would, and frees its room: the
// records that own only their style are not destroyed one by one, their styles are let go
// of by runs. `records` is neither used nor destroyed after (its owner keeps it where no
// destructor reaches, such as a union).
// `lists`, when given, is the arena of the records' child lists, which goes after them:
// their blocks of it are left to it rather than given back.
// OPTIMIZATION: a page's release walks a quarter of a million records, nearly all of them
// words and spaces that own nothing but a style the records around them share.
void end_records(std::vector<ElementRecord>& records, ChildListArena const* lists = nullptr);

}
