#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A widget document as the script commands that build it in the shadow document: the
// document parsed as HTML (the layout engine's parser, so that the tree is the one
// `brindle-paint` lays out), then one "el" or "text" command a node and an "ins" under its
// parent, in document order; the html, head and body elements adopt the fixed nodes (ids
// 1, 2 and 3) with their attributes, and a style element's text is its sheet ("css").
// Script elements, comments, template contents and
// event-handler attributes are left out: the stand-in's bundle runs the page's scripts
// from the source itself. A JSON array.
std::string html_to_ops(std::string_view html);

// An element as the reference browser's box lists name it (tools/paint_reference): its tag
// in lower case, then "#" and its id and "." and each of its classes as written.
struct NamedElement {
    uint64_t id; // its command id in html_to_ops
    std::string name;
    bool html; // in the HTML namespace: it has the offset members
};

// The elements of `html` those lists hold, in document order: every element outside head
// but script and style elements.
std::vector<NamedElement> named_elements(std::string_view html);

// A script element for a widget shown with `html`: frame by frame it asks the layout
// queries "rect" and "box" of each of `named_elements(html)`, at most 120 a frame, and after
// each pass over them all logs a report. When the
// answers differ from the last report's, the report is "standin-boxes" and two lines an
// element, "box NAME X Y W H" (the rect) and, for an HTML element, "offset NAME LEFT TOP W H"
// (the box's offset members), to 1/64 px, each line ended by a newline; a long report goes
// on in further log lines that start "standin-boxes+". Otherwise it is "standin-boxes=".
std::string box_report_script(std::string_view html);

// `html` with a first script element that sends `html_to_ops(html)` as one batch, so that
// a hosted widget shows the document with the stand-in's bundles, and logs each viewport
// the widget is given as "standin-viewport W H" (the height it reported for itself).
std::string widget_source_of(std::string_view html);

}
