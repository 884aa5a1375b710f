#pragma once

#include <string>
#include <string_view>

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

// `html` with a first script element that sends `html_to_ops(html)` as one batch, so that
// a hosted widget shows the document with the stand-in's bundles, and logs each viewport
// the widget is given as "standin-viewport W H" (the height it reported for itself).
std::string widget_source_of(std::string_view html);

}
