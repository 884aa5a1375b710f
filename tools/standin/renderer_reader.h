#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "document/paint_op.h"
#include "tools/raster/canvas_raster.h"

namespace standin::renderer {

// The stand-in's own reader of what a widget's renderer sends to the platform (the kind 96
// texts), written from the message tables: it shares no code with the service's encoders,
// so that a round trip through both checks them against each other.

// One item section as a text: the header line, then one line per item with every present
// field by its flag bit ("b4=ff000000"); shared records are shown in full wherever
// they are used. Floats are shown as their bit patterns, so equal texts mean
// equal values. An error when the bytes break the section's layout.
base::Result<std::string> dump_item_section(std::string_view section);
// One canvas-record section as a text, in the item section's form: the count line, then
// one line per record ("record 5 b0=\"6869\"[1,2] b2=paint{1 colour=ff0000ff}"); group
// and blob records are shown in full wherever they are used.
base::Result<std::string> dump_canvas_section(std::string_view section);
// The clip-rectangle section as a text ("clip none", "clip 2: 0,0,10,10 ...").
base::Result<std::string> dump_clip_section(std::string_view section);

// A clip-rectangle section's rectangles (x, y, width, height in device pixels), none when
// the list is absent (the whole surface).
using ClipList = std::optional<std::vector<std::array<int32_t, 4>>>;
base::Result<ClipList> decode_clip_section(std::string_view section);

// One item section decoded field by field into the paint operations it carries (the
// inverse of the renderer's display items: float fields from their bits, the style as the
// operation's path, the entry list as its filters); shared records stay shared. An error
// when the bytes break the section's layout.
base::Result<std::vector<document::PaintOp>> decode_item_section(std::string_view section);
// One canvas-record section decoded field by field into the records the messenger paints
// (floats from their bits, absent fields at their defaults); clip lists and pixel buffers
// stay shared. An error when the bytes break the section's layout.
base::Result<std::vector<raster::CanvasRecord>> decode_canvas_section(std::string_view section);

// A canvas's size in canvas pixels and its last record section.
struct CanvasContent {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::string section;
};

// Reads the renderer's messages in order; keeps the last frame's item section so that an
// incremental frame (kind 73) can be rebuilt from its runs, and each live canvas's last
// content (kind 71, until its release, kind 72).
class RendererReader {
public:
    // One line for the message, or an error naming what did not read.
    base::Result<std::string> read(std::string_view message);

    // The item section of the last frame with content.
    std::optional<std::string> const& last_section() const { return m_last_section; }
    // The id of the last frame with content (0 before the first).
    uint64_t last_frame_id() const { return m_last_frame_id; }
    // The clip lists of the frames with content read since the last call, in order.
    std::vector<ClipList> take_clips() { return std::exchange(m_clips, {}); }
    // The live canvases by id.
    std::map<uint32_t, CanvasContent> const& canvases() const { return m_canvases; }

private:
    base::Result<std::string> read_frame(std::string_view message);
    base::Result<std::string> read_incremental_frame(std::string_view message);
    base::Result<std::string> read_control(std::string_view message);

    std::optional<std::string> m_last_section;
    uint64_t m_last_frame_id { 0 };
    std::vector<ClipList> m_clips;
    std::map<uint32_t, CanvasContent> m_canvases;
};

}
