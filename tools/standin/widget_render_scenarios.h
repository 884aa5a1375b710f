#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "tools/standin/hosted_widget.h"
#include "tools/standin/scenario.h"

namespace standin::widgets {

// Hosted widgets over the real confined program, seen as the messenger sees them: frames
// read with the stand-in's own reader and painted with `tools/raster/`.
//   widget-render  the render sample widget's first frame with content (its PNG when
//                  the run has an output folder)
//   widget-input   a click (pointer, mouse and click events reach the script, control 70
//                  leaves, the next frame shows the new colour), a tap on the text input
//                  (no key, focus, blur or change event), a vertical touch drag (no scroll
//                  or wheel event, the picture stays), a resize (one "size", a new frame)
//   widget-animate a declared CSS animation recolouring a box from frame to frame
//   widget-storm   floods of pointer messages, ticks, frame requests and commands in one
//                  widget, each contained, while a calm widget of the same helper answers
std::span<Scenario const> widget_render_scenarios();

// standin widget-png: the document `html` as a hosted widget of `size`; its first frame
// with content painted into `out` (a PNG file), and its paint operations one a line into
// `ops` when given (the text of `brindle-paint`'s display list).
// Each of `inputs` ("hover X Y", "click X Y" with the mouse, "tap X Y" with a touch) then
// follows, and the frame after it goes into `out` with "-N" before ".png" (N from 1).
// With `boxes`, the widget's script also asks the layout queries of every element after
// each picture (box_report_script), and the answers go beside each picture, ".boxes" for
// ".png".
base::Result<void> widget_png(ScenarioRun& run, std::string const& html, WidgetSize size, std::string const& out,
    std::string* ops = nullptr, std::vector<std::string> const& inputs = {}, bool boxes = false);

// The messages the scenarios send: a pointer of the primary pointer (phase 0 down, 1 move,
// 2 up, 3 cancel; a mouse or a touch, a mouse button) and the size inputs (kinds 2, 3).
std::string primary_pointer(uint32_t phase, double x, double y, bool mouse, uint32_t button = 0);

}
