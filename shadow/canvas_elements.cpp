/*
 * Keeps the drawing state of a document's canvas elements in the canvases map, keyed by node id,
 * and passes their draw records to the host. A canvas command creates the state on first use,
 * sized from the attributes, then runs the command list against it; a later width or height change
 * resets it. While a canvas draws or is resized its state is moved out of the map and must be put
 * back afterwards. Canvases share one pixel budget, and a refused size is reported as a pending
 * violation.
 */
#include "canvas/canvas_execute.h"
#include "css/value_text.h"
#include "cstd/number_conversions.h"
#include "shadow/shadow_document.h"

namespace shadow {

namespace {

// The violation of a canvas size past what the document's other canvases leave.
constexpr std::string_view canvas_size_violation = "canvas-size";

// The first attribute of that name whose trimmed value starts with a digit, read as a
// decimal integer; the default without one.
int32_t integer_attribute(ShadowNode const& node, std::string_view name, int32_t fallback)
{
    for (auto const& a : node.attributes) {
        if (a.name != name) {
            continue;
        }
        auto const trimmed = css::css_trim_view(a.value);
        // A sign fails the digit test, so "-5" is passed over and a later attribute of the same
        // name can still match: height "x" followed by height "20" gives 20.
        if (!trimmed.empty() && trimmed[0] >= '0' && trimmed[0] <= '9') {
            return cstd::cstd_atoi(trimmed).value;
        }
    }
    return fallback;
}

// The executor's view of the document while one canvas (taken out of the map) draws.
class DocumentCanvasEnvironment final : public canvas::CanvasEnvironment {
public:
    // Holds references alone, so it must not outlive the canvas_execute call it is built for.
    DocumentCanvasEnvironment(ShadowDocument& document, ShadowHost& host, canvas::CanvasContext const& current)
        : m_document(document)
        , m_host(host)
        , m_current(current)
    {
    }

    int64_t canvas_area_left() override { return m_document.canvas_pixel_budget(m_current.canvas_id); }

    uint64_t canvas_path_floats_elsewhere() override
    {
        uint64_t total = 0;
        for (auto const& [id, context] : m_document.canvases) {
            // The drawing canvas is normally out of the map already; the check keeps the total
            // right even if it were present.
            if (context.canvas_id != m_current.canvas_id) {
                total += canvas::canvas_path_floats(context);
            }
        }
        return total;
    }

    std::optional<canvas::CanvasImageSource> canvas_image_source(int32_t node_id) override
    {
        auto const size_of = [](canvas::CanvasContext const& c) {
            return canvas::CanvasImageSource { 0, c.canvas_id, float(c.width), float(c.height) };
        };
        // This canvas, or another canvas of the document.
        if (uint32_t(node_id) == m_current.canvas_id) {
            return size_of(m_current);
        }
        if (auto found = m_document.canvases.find(node_id); found != m_document.canvases.end()) {
            return size_of(found->second);
        }
        // An img with a data: source; nothing else is ever fetched for a canvas.
        auto slot = m_document.slot_of(node_id);
        if (!slot) {
            return std::nullopt;
        }
        auto const& node = live_node_at(m_document.slots, *slot);
        if (!node.is_element() || node.name != "img") {
            return std::nullopt;
        }
        for (auto const& a : node.attributes) {
            // The match is case-sensitive and needs the prefix at the very start; an src without
            // it is passed over.
            if (a.name == "src" && a.value.size() > 4 && a.value.compare(0, 5, "data:") == 0) {
                return m_host.load_image(a.value);
            }
        }
        return std::nullopt;
    }

    uint32_t create_font(std::string_view font, canvas::FontMetrics& metrics) override
    {
        return m_host.create_font(font, metrics);
    }

    float measure_text(uint32_t font, std::string_view text) override { return m_host.measure_text(font, text); }

    std::optional<uint32_t> parse_color(std::string_view text) override { return m_host.parse_color(text); }

    void canvas_size_refused() override { m_document.pending_violations.emplace_back(canvas_size_violation); }

private:
    ShadowDocument& m_document;
    ShadowHost& m_host;
    canvas::CanvasContext const& m_current;
};

}

// Pixels left for the canvas with this handle. Its own area isn't subtracted, so a resize is
// judged as if the old size were already released. The factors are widened first, since a product
// of two 32-bit sizes could overflow.
int64_t ShadowDocument::canvas_pixel_budget(uint32_t handle) const
{
    int64_t budget = canvas::max_canvas_pixels;
    for (auto const& [id, context] : canvases) {
        if (context.canvas_id != handle) {
            budget -= int64_t(context.width) * int64_t(context.height);
        }
    }
    return budget;
}

// Returns false just when a new canvas would exceed the count limit. A refused size still creates
// the canvas and returns true.
bool ShadowDocument::ensure_canvas(Slot slot, ShadowHost& host)
{
    auto const& node = live_node_at(slots, slot);
    // Tested before the count limit, so existing canvases keep working when the document is full.
    if (canvases.contains(node.id)) {
        return true;
    }
    if (canvases.size() >= limits::canvases) {
        return false;
    }
    int32_t const width = integer_attribute(node, "width", 300);
    int32_t const height = integer_attribute(node, "height", 150);
    uint32_t const handle = static_cast<uint32_t>(static_cast<uint64_t>(node.id));
    std::vector<canvas::CanvasDrawRecord> records;
    canvas::CanvasContext context;
    bool sized = false;
    // The host must run the work before returning, because sized, context and records are read
    // right after.
    host.run_canvas_work([&] {
        // Starting at 0 by 0 means a refused first size leaves an empty canvas instead of a
        // default-sized one.
        context = canvas::canvas_context_new(handle, 0, 0, 0);
        sized = canvas::canvas_reset(context, canvas_pixel_budget(handle), width, height, records);
    });
    if (!sized) {
        pending_violations.emplace_back(canvas_size_violation);
    }
    // Sent before the context is moved into the map, as its id and size are read here.
    host.send_canvas(context.canvas_id, context.width, context.height, records);
    canvases.emplace(node.id, std::move(context));
    return true;
}

void ShadowDocument::run_canvas_commands(NodeId id, JsonValue const& commands, ShadowHost& host)
{
    host.flush_backlog();
    auto found = canvases.find(id);
    if (found == canvases.end()) {
        return;
    }
    // Moving the state out lets the executor change it while the environment walks the map for the
    // other canvases. It also means the map has no entry for this id until the emplace below.
    canvas::CanvasContext record = std::move(found->second);
    canvases.erase(found);
    std::vector<canvas::CanvasDrawRecord> records;
    host.run_canvas_work([&] {
        DocumentCanvasEnvironment environment(*this, host, record);
        canvas::canvas_execute(record, environment, commands, records);
    });
    for (auto& message : host.take_messages()) {
        pending_violations.push_back(std::move(message));
    }
    // Copied now because record is moved from before the send.
    uint32_t const handle = record.canvas_id;
    uint32_t const width = record.width;
    uint32_t const height = record.height;
    canvases.emplace(id, std::move(record));
    // A stream that yields no records sends nothing and doesn't mark the canvas as changed.
    if (!records.empty()) {
        host.send_canvas(handle, width, height, records);
        host.mark_canvas_changed(handle);
    }
}

void ShadowDocument::edit_canvas(Slot slot, JsonValue const& command, ShadowHost& host)
{
    auto const& node = live_node_at(slots, slot);
    if (!node.is_element() || node.name != "canvas" || node.svg != 0) {
        return;
    }
    NodeId const id = node.id;
    // No real size equals -1, so a canvas created by this very command counts as a size change,
    // even at 0 by 0.
    int64_t old_width = -1;
    int64_t old_height = -1;
    if (auto found = canvases.find(id); found != canvases.end()) {
        old_width = found->second.width;
        old_height = found->second.height;
    }
    if (!ensure_canvas(slot, host)) {
        return;
    }
    run_canvas_commands(id, command.member_or_null("cmds"), host);
    // The serialised source carries the size.
    auto const& record = canvases.at(id);
    if (int64_t(record.width) != old_width || int64_t(record.height) != old_height) {
        layout_dirty = true;
        note_attribute_change(slot, "src");
    }
}

void ShadowDocument::resize_canvas_from_attribute(
    Slot slot, std::string_view name, std::string_view value, ShadowHost& host)
{
    NodeId const id = live_node_at(slots, slot).id;
    auto found = canvases.find(id);
    // Without state there is nothing to reset; ensure_canvas reads the attributes when the first
    // command arrives.
    if (found == canvases.end()) {
        return;
    }
    canvas::CanvasContext record = std::move(found->second);
    canvases.erase(found);
    // Unlike creation there is no fallback to 300 by 150: "-5" is raised to 0, and "auto" gives 0
    // too.
    int64_t const number = std::max<int64_t>(0, cstd::cstd_atoi(value).value);
    // The dimension not named keeps its current value, yet the reset still covers the whole
    // canvas.
    int32_t const width = name == "width" ? int32_t(std::min<int64_t>(number, INT32_MAX)) : int32_t(record.width);
    int32_t const height = name == "height" ? int32_t(std::min<int64_t>(number, INT32_MAX)) : int32_t(record.height);
    std::vector<canvas::CanvasDrawRecord> records;
    bool sized = false;
    host.run_canvas_work(
        [&] { sized = canvas::canvas_reset(record, canvas_pixel_budget(record.canvas_id), width, height, records); });
    if (!sized) {
        pending_violations.emplace_back(canvas_size_violation);
    }
    host.send_canvas(record.canvas_id, record.width, record.height, records);
    canvases.emplace(id, std::move(record));
}

}
