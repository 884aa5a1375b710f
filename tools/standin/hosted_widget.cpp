/*
 * Drives one widget over a messenger and turns what the renderer sends back into text lines,
 * counters, paint operations and pictures. Ticks, inputs and timed reads end in keep, which
 * updates the content counters, stores the lines and then runs the clip check. Log and diagnostic
 * frames come in through the callback set in the constructor instead. A registry under one mutex
 * lets a widget that meets another's frame pass it on. Call start before ticking, since it opens
 * the runtime; items and picture fail until a frame with content has come.
 */
#include "tools/standin/hosted_widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "document/testing/fake_messenger.h"
#include "tools/raster/raster.h"
#include "tools/standin/html_ops.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace standin::widgets {

namespace kind = widget_sandbox::stream::kind;
using widget_sandbox::stream::FrameField;

namespace {

// The widgets that share a messenger, so that each one's frames reach it whoever reads
// them: requests are answered at once by their own widget, the rest wait for its reader.
std::mutex registry_lock;
// Keyed by messenger address and runtime, since two messengers may use the same runtime number.
// The pointers are not owned, and callers hold registry_lock around each access.
std::map<std::pair<Messenger const*, uint32_t>, HostedWidget*>& registry()
{
    static std::map<std::pair<Messenger const*, uint32_t>, HostedWidget*> widgets;
    return widgets;
}

HostedWidget* widget_of(Messenger const& messenger, uint32_t runtime)
{
    std::lock_guard guard(registry_lock);
    auto found = registry().find({ &messenger, runtime });
    return found == registry().end() ? nullptr : found->second;
}

// 1/60 s is 16,666.67 microseconds, rounded here to a whole number, so 60 ticks take 1.00002 s.
constexpr auto tick_period = std::chrono::microseconds(16'667);

std::string number_text(double value)
{
    // 17 significant digits bring a double back unchanged when parsed: 360 prints as 360, 0.1 as
    // 0.10000000000000001. The longest finite value takes 24 characters, so 32 hold it with its
    // terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}

std::optional<uint64_t> frame_items(std::string_view line)
{
    if (!line.starts_with("64 frame ") && !line.starts_with("73 frame ")) {
        return std::nullopt;
    }
    auto const at = line.find(" items ");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // The marker is 7 characters long, and 20 digits hold the largest uint64_t. The copy gives
    // strtoull a terminated string: from "12 clip" it reads 12 and stops at the space.
    return std::strtoull(std::string(line.substr(at + 7, 20)).c_str(), nullptr, 10);
}

HostedWidget::HostedWidget(Messenger& messenger, uint32_t runtime, WidgetSize size)
    : m_messenger(messenger)
    , m_runtime(runtime)
    , m_size(size)
    , m_fonts(std::make_shared<document::testing::FakeMessenger>())
    , m_side(messenger, runtime)
{
    m_side.set_answerer([fonts = m_fonts](std::string_view request) {
        if (auto answer = fonts->request(request)) {
            return *answer;
        }
        // Pixels stay with the messenger: a pixel read is answered "none".
        return std::string { char(35), char(1), char(0) };
    });
    {
        std::lock_guard guard(registry_lock);
        // One widget per messenger and runtime: a second one with the same pair takes over the
        // entry, and the destructor of either removes it.
        registry()[{ &m_messenger, m_runtime }] = this;
    }
    m_side.set_other_frames([this](OwnedFrame const& frame) {
        if (frame.runtime_id != m_runtime) {
            if (auto* peer = widget_of(m_messenger, frame.runtime_id)) {
                if (frame.kind == kind::platform_request && !frame.strings.empty()) {
                    peer->m_side.answer(frame.strings[0]);
                } else {
                    // A request without a text has nothing to answer, so it is deferred like other
                    // kinds. With no widget registered for the runtime, the frame is dropped.
                    peer->m_side.defer(frame);
                }
            }
            return;
        }
        if (frame.kind == kind::diagnostic || frame.kind == kind::runtime_failure) {
            m_reports.push_back(describe_frame(frame));
        }
        if (frame.runtime_id == m_runtime && frame.kind == kind::log && frame.strings.size() == 2) {
            m_log.push_back(frame.strings[1]);
            std::string_view const text = frame.strings[1];
            if (text.starts_with("standin-viewport ")) {
                // The height is what follows the last space: "standin-viewport 360 412.5" gives
                // 412.5. The prefix itself ends in a space, so rfind finds one in any text that
                // gets here.
                auto const space = text.rfind(' ');
                m_reported_height = std::strtod(std::string(text.substr(space + 1)).c_str(), nullptr);
                ++m_size_reports;
            }
        }
    });
}

HostedWidget::~HostedWidget()
{
    std::lock_guard guard(registry_lock);
    registry().erase({ &m_messenger, m_runtime });
}

base::Result<void> HostedWidget::start(std::string_view html)
{
    std::string const settings = "{\"innerWidth\":" + number_text(m_size.width)
        + ",\"innerHeight\":" + number_text(m_size.height) + ",\"devicePixelRatio\":" + number_text(m_size.ratio)
        + ",\"theme\":\"light\",\"policy\":\"strict\"}";
    std::string const setup = R"({"theme":{"colorScheme":"light"},"stoppedLabel":"Stopped","validatedOps":true})";
    m_messenger.send(m_runtime, kind::open_runtime);
    m_messenger.send(m_runtime, kind::hosted_start,
        { FrameField::text(widget_source_of(html)), FrameField::text(settings), FrameField::text(setup) });
    m_side.send(renderer::open_control(m_size.ratio));
    auto line = BASE_TRY(m_side.next());
    m_lines.push_back(line);
    if (!line.starts_with("65 header ")) {
        return base::Error("expected the frame header after the Open, got " + line);
    }
    m_next_tick = std::chrono::steady_clock::now();
    return {};
}

// Takes the result of a read whole, so callers pass it on unchecked; a failed read returns its
// error before any counter or line changes.
base::Result<std::vector<std::string>> HostedWidget::keep(base::Result<std::vector<std::string>> read)
{
    auto lines = BASE_TRY(std::move(read));
    for (auto const& line : lines) {
        if (line == "control 64 first ops") {
            m_first_ops = true;
        }
        if (auto items = frame_items(line); items && *items > 0) {
            ++m_frames_with_content;
        }
        m_lines.push_back(line);
    }
    // Runs after the loop, so the lines of a read that fails the clip check are already stored.
    BASE_TRY_VOID(check_frame_clips());
    return lines;
}

base::Result<void> HostedWidget::check_frame_clips()
{
    auto const clips = m_side.reader().take_clips();
    if (!m_check_clips || clips.empty()) {
        return {};
    }
    auto now = BASE_TRY(picture());
    // Several frames in one read: what lies outside all their clips stayed throughout.
    bool const whole = std::any_of(clips.begin(), clips.end(), [](auto const& clip) { return !clip.has_value(); });
    // The first picture has nothing to compare with, and pictures of different sizes do not share
    // pixel indexes; both just become the new m_shown below.
    if (!whole && m_shown && m_shown->width == now.width && m_shown->height == now.height) {
        std::vector<bool> inside(size_t(now.width) * size_t(now.height), false);
        std::string listed;
        for (auto const& clip : clips) {
            for (auto const& [x, y, width, height] : *clip) {
                listed += " " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + ","
                    + std::to_string(height);
                // The sums are made in 64 bits so they cannot overflow, and the rectangle is cut
                // to the picture: x -5 with width 20 marks columns 0 to 14.
                int64_t const right = std::min<int64_t>(int64_t(x) + width, now.width);
                int64_t const bottom = std::min<int64_t>(int64_t(y) + height, now.height);
                for (int64_t row = std::max(y, 0); row < bottom; ++row) {
                    for (int64_t column = std::max(x, 0); column < right; ++column) {
                        inside[size_t(row) * size_t(now.width) + size_t(column)] = true;
                    }
                }
            }
        }
        for (int row = 0; row < now.height; ++row) {
            for (int column = 0; column < now.width; ++column) {
                size_t const at = size_t(row) * size_t(now.width) + size_t(column);
                // Pixels are four bytes in row order: in a picture 10 wide, column 2 of row 1 is
                // pixel 12, bytes 48 to 51. A difference leaves m_shown as it was.
                if (!inside[at] && std::memcmp(&now.rgba[4 * at], &m_shown->rgba[4 * at], 4) != 0) {
                    return base::Error("frame " + std::to_string(m_side.reader().last_frame_id())
                        + " changed the device pixel " + std::to_string(column) + "," + std::to_string(row)
                        + " outside its clip rectangles:" + listed);
                }
            }
        }
        ++m_clipped_frames_checked;
    }
    m_shown = std::move(now);
    return {};
}

base::Result<std::vector<std::string>> HostedWidget::tick(bool paced)
{
    if (paced) {
        m_next_tick += tick_period;
        auto const now = std::chrono::steady_clock::now();
        // A late caller gets its tick at once and the schedule restarts from now, so missed ticks
        // are not sent in a burst.
        if (m_next_tick < now) {
            m_next_tick = now;
        }
        std::this_thread::sleep_until(m_next_tick);
    }
    m_side.send(renderer::frame_tick(++m_frame_id, true, 2));
    return keep(m_side.up_to_barrier());
}

// Reads line by line so the clock stops at the frame itself and not at the barrier; the painting
// done by keep's clip check falls outside the time too.
base::Result<double> HostedWidget::timed_frame()
{
    auto const start = std::chrono::steady_clock::now();
    m_side.send(renderer::frame_tick(++m_frame_id, true, 2));
    std::vector<std::string> lines;
    while (true) {
        lines.push_back(BASE_TRY(m_side.next()));
        if (frame_items(lines.back()) || lines.back().find(" no content") != std::string::npos) {
            break;
        }
        // Without this the loop would go on waiting for a frame line after the renderer stopped.
        if (lines.back().starts_with("control 66")) {
            return base::Error("the renderer stopped: " + lines.back());
        }
    }
    std::chrono::duration<double, std::milli> const took = std::chrono::steady_clock::now() - start;
    auto rest = BASE_TRY(m_side.up_to_barrier());
    lines.insert(lines.end(), rest.begin(), rest.end());
    BASE_TRY_VOID(keep(std::move(lines)));
    return took.count();
}

base::Result<double> HostedWidget::timed_barrier()
{
    auto const start = std::chrono::steady_clock::now();
    auto lines = BASE_TRY(m_side.up_to_barrier());
    std::chrono::duration<double, std::milli> const took = std::chrono::steady_clock::now() - start;
    BASE_TRY_VOID(keep(std::move(lines)));
    return took.count();
}

base::Result<std::vector<std::string>> HostedWidget::input(std::string const& bytes)
{
    m_side.send(bytes);
    return keep(m_side.up_to_barrier());
}

base::Result<void> HostedWidget::tick_until_content(int ticks, bool paced)
{
    for (int i = 0; i < ticks; ++i) {
        auto const before = m_frames_with_content;
        BASE_TRY_VOID(tick(paced));
        // Needs both the first-ops marker, which stays set once seen, and a content frame from
        // this very tick; earlier content does not count.
        if (m_first_ops && m_frames_with_content > before) {
            return {};
        }
    }
    return base::Error("no frame with content within " + std::to_string(ticks) + " ticks");
}

base::Result<void> HostedWidget::tick_until_log(std::string_view prefix, int ticks)
{
    auto logged = [&] {
        for (auto const& line : m_log) {
            if (line.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < ticks; ++i) {
        // Looked up before the tick, so success takes one more tick after the line was logged. A
        // line already in the log costs one tick, and one that first appears in the last tick
        // allowed ends in the error.
        bool const was = logged();
        BASE_TRY_VOID(tick());
        if (was) {
            return {};
        }
    }
    return base::Error(
        "the script logged no \"" + std::string(prefix) + "\" within " + std::to_string(ticks) + " ticks");
}

base::Result<std::vector<document::PaintOp>> HostedWidget::items() const
{
    auto const& section = m_side.reader().last_section();
    if (!section) {
        return base::Error("no frame with content came");
    }
    return renderer::decode_item_section(*section);
}

base::Result<raster::Picture> HostedWidget::picture() const
{
    auto const ops = BASE_TRY(items());
    // raster::paint gets pointers into this map through the callback below, so the canvases are
    // painted first and the map lives until the end of the function.
    std::map<uint32_t, raster::Picture> canvases;
    auto const font_size = [fonts = m_fonts](uint32_t font) {
        auto const found = fonts->font_sizes.find(font);
        return found == fonts->font_sizes.end() ? 0.0f : found->second;
    };
    for (auto const& [id, content] : m_side.reader().canvases()) {
        auto const records = renderer::decode_canvas_section(content.section);
        if (records.is_error()) {
            return base::Error("canvas " + std::to_string(id) + ": " + records.error().text());
        }
        canvases.emplace(id,
            raster::paint_canvas(
                records.value(), static_cast<int>(content.width), static_cast<int>(content.height), font_size));
    }
    double const height = m_reported_height.value_or(m_size.height);
    // A fractional size is rounded up so that its last part is covered: 411.2 gives 412.
    raster::Picture picture = raster::paint(ops,
        { static_cast<int>(std::ceil(m_size.width)), static_cast<int>(std::ceil(height)), m_size.ratio, 0xFFFFFFFF },
        [&canvases](uint32_t id) -> raster::Picture const* {
            auto const found = canvases.find(id);
            return found == canvases.end() ? nullptr : &found->second;
        });
    // An empty buffer becomes an error, so check_frame_clips can index the pixels it gets.
    if (picture.rgba.empty()) {
        return base::Error("the frame did not paint");
    }
    return picture;
}

base::Result<std::string> HostedWidget::png() const { return raster::encode_png(BASE_TRY(picture())); }

base::Result<void> HostedWidget::tick_until_size_report(int ticks)
{
    auto const before = m_size_reports;
    for (int i = 0; i < ticks && m_size_reports == before; ++i) {
        BASE_TRY_VOID(tick());
    }
    if (m_size_reports == before) {
        return base::Error("no size report within " + std::to_string(ticks) + " ticks");
    }
    return {};
}

std::vector<std::string> HostedWidget::lines_since(size_t mark) const
{
    // A mark past the end is cut to the end and gives an empty list.
    return { m_lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, m_lines.size())), m_lines.end() };
}

}
