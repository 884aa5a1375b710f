#pragma once

#include <cstdint>
#include <string_view>

#include "computed_style/serialize.h"
#include "computed_style/snapshot_builder.h"

namespace computed_style {

// Fills the snapshot's layout part from the laid-out element: the content size of its
// boxes, and, while its first render item is live, that item's used margins, paddings and
// border widths; the root's font size and the viewport for relative units. The ::before and
// ::after snapshots are completed from the element's first such children.
void complete_layout_part(brindle::document::Document const& document, uint32_t element, StyleSnapshot& snapshot);

// The computed-style answer of one element of a laid-out document: its snapshot with the
// layout part filled in, serialised for `pseudo` with the element's running animated values.
widget_sandbox::json::JsonValue element_computed_style(
    SnapshotSource const& source, uint32_t element, std::string_view pseudo, AnimatedValues const& animated);

}
