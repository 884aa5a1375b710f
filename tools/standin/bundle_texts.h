#pragma once

#include <string_view>

namespace standin::bundles {

// The stand-in's own bundles (the files of tools/standin/bundles/), each stamped on its
// first line with the glue's release, and the sample widget's HTML.
std::string_view sandbox();
std::string_view validator();
// A stamp line: the renderer is native, so its bundle text is only stamp-checked.
std::string_view renderer();
std::string_view sample_widget();
// The render sample widget: boxes, colours, a button and a text input, with a script that
// listens to pointer and mouse events and recolours what a click lands on.
std::string_view render_widget();

// The first line of a bundle (its stamp), without the line feed.
std::string_view stamp_of(std::string_view bundle);

}
