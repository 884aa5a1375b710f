#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/paint_op.h"
#include "events/pointer_router.h"
#include "renderer/layers.h"

namespace renderer {

class DocumentEngine;

// Runs longer than this are never measured: their prefix widths are estimated in
// proportion to their bytes.
inline constexpr std::size_t text_run_measured_bytes = 4096;

// One run of laid-out text: a word or a white-space box of the layout document with the
// shadow node whose text it shows, where it starts in that node's text, and its box.
struct LaidOutTextRun {
    std::string text;
    // Measured prefix widths by byte count.
    std::unordered_map<std::uint64_t, float> advances;
    // The nearest shadow node (an element with a node id) above the text.
    std::uint64_t node { 0 };
    // Byte offset of the run's first byte in the node's text: the texts of the node's own
    // runs, in document order, laid end to end.
    std::uint64_t offset { 0 };
    // The box as painted, in document coordinates.
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    // The container's font handle.
    std::uint64_t font { 0 };
    // The transform the run was last painted with, and the layer (its node id) that
    // painted it, 0 for the base painting.
    document::Affine transform = document::identity_affine;
    std::uint64_t layer { 0 };
    // The element of the nearest block-level box above the text: a line feed separates
    // the selection text of different blocks.
    std::uint32_t block { 0 };
    bool selectable { false };
    // No font or no box: the advance is 0 and the caret hit test passes the run over.
    bool metricless { false };
    // A paint item was matched to the run.
    bool painted { false };
};

// The keys the run table was built under: the document built, its layouts, its patches
// and the update count. Equal keys mean the same runs.
struct TextRunKey {
    std::uint64_t document_serial { 0 };
    std::uint64_t layout_count { 0 };
    std::uint64_t layout_generation { 0 };
    std::uint32_t update_count { 0 };

    bool operator==(TextRunKey const&) const = default;
};

// The renderer's text-run table with what it was built under, and the last answer of the
// document-wide selectable-text test with its key.
struct TextRunTable {
    std::vector<LaidOutTextRun> runs;
    // The selectable runs with metrics by row (the whole pixel row of their y), in order.
    std::map<std::int32_t, std::vector<std::size_t>> rows;
    std::optional<TextRunKey> key;
    std::optional<TextRunKey> selectable_key;
    bool has_selectable_text { false };
};

// Appends a run for a non-empty text at `offsets[node]`, advancing that offset; drops an
// empty text.
void push_text_run(
    std::vector<LaidOutTextRun>& runs, std::unordered_map<std::uint64_t, std::uint64_t>& offsets, LaidOutTextRun run);

// Rebuilds the table when the document's text-run key moved. A table of as many runs as
// before carries each run's paint tags and measured widths over when the run at the same
// index shows the same text of the same node at the same place in the same font.
void rebuild_text_runs(TextRunTable& table, DocumentEngine& engine);

// The width of the first `n` bytes of run `row`: 0 for none or a metricless run, the run's
// width for all of them, proportional past `text_run_measured_bytes`, else measured in the
// run's font once and cached.
float text_run_advance(std::vector<LaidOutTextRun>& runs, std::size_t row, DocumentEngine& engine, std::uint64_t n);

// The text position under a client point: the nearest run (vertically first, then
// horizontally; ties keep the earlier run), each seen through the transform it was last
// painted with and, in a layer, the layer's transform at the engine clock; then the
// character boundary nearest the point within it (a tie picks the earlier boundary).
std::optional<events::TextPosition> selection_position_at(
    std::vector<LaidOutTextRun>& runs, DocumentEngine& engine, double x, double y);

// What a paint list is painted with: the layer (0 for the base list) and the selection.
struct SelectionPaint {
    std::uint64_t layer { 0 };
    // Off: the runs are tagged, nothing is highlighted.
    bool highlight { true };
    events::TextPosition anchor;
    events::TextPosition focus;
    // The theme's variables; "--kv-theme-link-color" colours the highlight.
    std::vector<std::pair<std::string, std::string>> const* theme_vars { nullptr };
};

// The highlight colour: the theme's link colour (the last that parses) or #3390ec, at 30 %
// of its alpha, packed red in the lowest byte.
std::uint32_t selection_highlight_color(std::vector<std::pair<std::string, std::string>> const* theme_vars);

// Tags the runs the list's text items draw with the transform they are drawn with and
// the layer, and puts a highlight rectangle after each text item over its selected bytes.
// A document without selectable text leaves the list and the runs alone.
void paint_selection(
    TextRunTable& table, DocumentEngine& engine, std::vector<PaintItem>& list, SelectionPaint const& selection);

}
