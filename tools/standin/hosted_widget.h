#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document/paint_op.h"
#include "tools/raster/raster.h"
#include "tools/standin/messenger.h"
#include "tools/standin/renderer_scenarios.h"

namespace document::testing {
class FakeMessenger;
}

namespace standin::widgets {

// The size a hosted widget is started with, in CSS pixels, and its device pixel ratio.
struct WidgetSize {
    double width { 360 };
    double height { 600 };
    double ratio { 1 };
};

// A hosted widget as the messenger drives it on one runtime of a hosting stream: started
// with a document (turned into the script commands that build it), opened, ticked at
// 60 Hz and given platform input. The renderer's fonts and text widths are answered as the
// Ahem-like test font of `brindle-paint` (every code point one em), images as 20 by 10.
// Every renderer message is read with the stand-in's own reader; the script's log lines
// are kept. Widgets on one messenger hand each other the frames they meet: a request is
// answered at once by the widget it belongs to, the rest wait for that widget's reads.
class HostedWidget {
public:
    HostedWidget(Messenger& messenger, uint32_t runtime, WidgetSize size);
    ~HostedWidget();
    HostedWidget(HostedWidget const&) = delete;
    HostedWidget& operator=(HostedWidget const&) = delete;

    // Opens the runtime and starts the widget (kind 33) with `html` shown through script
    // commands; then the Open with the size's ratio, answered with a frame header.
    base::Result<void> start(std::string_view html);
    // One frame tick at the next 1/60 s (at once when not `paced`), read up to a barrier:
    // the lines read.
    base::Result<std::vector<std::string>> tick(bool paced = true);
    // Kind 35 with `bytes`, read up to a barrier.
    base::Result<std::vector<std::string>> input(std::string const& bytes);
    // Ticks until a frame carries items after the first commands arrived; at most `ticks`.
    // Unpaced, each tick follows the last frame at once.
    base::Result<void> tick_until_content(int ticks, bool paced = true);
    // One unpaced tick: the milliseconds from sending it to reading its frame (then read
    // up to a barrier).
    base::Result<double> timed_frame();
    // The milliseconds of one barrier alone: a gesture query to its answer.
    base::Result<double> timed_barrier();
    // Ticks until the script logged a line starting with `prefix` and a frame followed it.
    base::Result<void> tick_until_log(std::string_view prefix, int ticks);

    // The paint operations of the last frame with content, decoded from its item section.
    base::Result<std::vector<document::PaintOp>> items() const;
    // That frame painted on white at the widget's width and the height it last reported
    // for itself (the size's height before any report), its canvases drawn from their last
    // records as the messenger draws them.
    base::Result<raster::Picture> picture() const;
    // `picture` as PNG bytes.
    base::Result<std::string> png() const;
    // Ticks until the widget reports its size anew; at most `ticks`.
    base::Result<void> tick_until_size_report(int ticks);
    std::optional<double> reported_height() const { return m_reported_height; }
    // The size the pictures are painted at (the platform's resize inputs change it).
    void set_size(WidgetSize size) { m_size = size; }
    WidgetSize size() const { return m_size; }

    // From now on every frame with content is painted as it arrives and set beside the
    // picture before it: a pixel that changed outside the frame's clip rectangles fails the
    // read that brought the frame (a clip none, or a surface of a new size, checks nothing).
    void check_clips() { m_check_clips = true; }
    // The frames with clip rectangles that were checked so.
    uint64_t clipped_frames_checked() const { return m_clipped_frames_checked; }

    std::vector<std::string> const& log() const { return m_log; }
    // The widget's diagnostics and failures (kinds 76 and 86) as frame lines.
    std::vector<std::string> const& reports() const { return m_reports; }
    std::vector<std::string> const& lines() const { return m_lines; }
    // The lines read since `mark` (an index into `lines`).
    std::vector<std::string> lines_since(size_t mark) const;
    uint64_t frames_with_content() const { return m_frames_with_content; }
    renderer::RendererSide& side() { return m_side; }

private:
    base::Result<std::vector<std::string>> keep(base::Result<std::vector<std::string>> read);
    base::Result<void> check_frame_clips();

    Messenger& m_messenger;
    uint32_t const m_runtime;
    WidgetSize m_size;
    std::shared_ptr<document::testing::FakeMessenger> m_fonts;
    renderer::RendererSide m_side;
    std::vector<std::string> m_log;
    std::vector<std::string> m_reports;
    std::vector<std::string> m_lines;
    uint64_t m_frame_id { 0 };
    std::optional<double> m_reported_height;
    uint64_t m_size_reports { 0 };
    uint64_t m_frames_with_content { 0 };
    bool m_first_ops { false };
    bool m_check_clips { false };
    std::optional<raster::Picture> m_shown;
    uint64_t m_clipped_frames_checked { 0 };
    std::chrono::steady_clock::time_point m_next_tick;
};

// The item count a frame line of the reader names ("... items 12 clip ..."), or none for
// another line or a frame without content.
std::optional<uint64_t> frame_items(std::string_view line);

}
