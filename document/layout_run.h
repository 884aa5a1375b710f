#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"

namespace document {

class WidgetContainer;

// The failure reason of a layout over its box limit.
inline constexpr std::string_view layout_limit_reason = "Layout limit exceeded";

// "layout limit: more than N boxes in one layout", N the limit (the count less one).
std::string layout_limit_detail(std::uint64_t box_count);

struct LayoutRunResult {
    // The document went over its box limit in this or an earlier layout.
    bool limit_hit { false };
    std::uint64_t box_count { 0 };
};

// What a widget's layouts keep between runs.
struct LayoutRunState {
    // Set once a layout of the current document went over its limit; the document is then
    // laid out no more until it is replaced.
    bool limit_hit { false };
    std::uint64_t layout_count { 0 };
};

// Lays the document out at `width` under its box limit (100000 + 50 per element): first
// the widths of every shown text, measured in one batched request, its texts queued for the
// first line-break miss; then the layout, which stops at the limit.
LayoutRunResult layout_run(brindle::document::Document& document, WidgetContainer& container,
    brindle::layout::LayoutContext& context, LayoutRunState& state, float width, float height);

}
