#pragma once

#include <string>

#include "brindle/document/document.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::layout {

// Whether the dump lists the edges of every box.
enum class DumpEdges { No, Yes };

// The text form of a laid-out render tree that `brindle-layout` prints and tests compare:
// one item a line, two spaces a level: its kind, its element (`tag#id.class`, the text in
// quotes, or `anonymous`) and its border box `x y w h` in document coordinates; line boxes
// as `line y h`; collapsed white space is left out. Numbers are rounded to 1/64 px.
std::string dump_layout(document::Document const& document, string_id::StringIdTable const& names, DumpEdges edges);

// How the dumps name an element: `tag#id.class...`, a text in quotes, or `anonymous`.
std::string element_label(
    document::Document const& document, string_id::StringIdTable const& names, element::ElementId id);

// A number rounded to 1/64, written without trailing zeros.
std::string format_sixty_fourths(float value);

}
