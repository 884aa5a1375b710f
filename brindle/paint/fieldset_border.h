#pragma once

#include <optional>

#include "brindle/document/document.h"

namespace brindle::paint {

// Where a fieldset's border leaves a gap for its rendered legend.
struct LegendGap {
    // How far the background and border move down: half the amount by which the legend's
    // border box is taller than the top border.
    float shift { 0 };
    // The legend's border box: left edge and width relative to the content-box origin of the
    // fieldset's parent.
    float legend_left { 0 };
    float legend_width { 0 };
};

// The gap of fieldset item `handle` (which must be live): nullopt unless its element is a
// fieldset whose rendered legend has an item among the fieldset item's children.
std::optional<LegendGap> legend_gap(document::Document const& document, render_item::RenderItemHandle handle);

}
