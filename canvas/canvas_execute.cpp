/*
 * Runs a JSON command stream against a canvas context and appends the resulting draw records.
 * canvas_execute sends each well-formed command to Executor::record, which picks a handler by tag;
 * handlers change the context or build records. A drawing starts from seed, which copies the
 * drawing state, then gains paint and geometry and passes through Output, which drops what one
 * message cannot carry. Work is charged against a budget kept in the context and set back to zero
 * at the start of an execution. Gradients and path objects are held by id in the context, so they
 * outlast the execution that made them.
 */
#include "canvas/canvas_execute.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

#include "canvas/svg_path.h"

namespace canvas {

using widget_sandbox::wire::WireCanvasBlob;
using widget_sandbox::wire::WireCanvasGroup;
using widget_sandbox::wire::WireCanvasGroupEntry;
using widget_sandbox::wire::WirePair;

namespace {

// Floats travel in integer fields as their raw bit pattern, so nothing is rounded: 1.0 becomes
// 0x3f800000.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// The index is the code stored in the state and sent in the record, so the order is part of the
// format. The first name is the default, because DrawingState starts with code 0.
constexpr std::array<std::string_view, 26> composite_names { "source-over", "source-in", "source-out", "source-atop",
    "destination-over", "destination-in", "destination-out", "destination-atop", "lighter", "copy", "xor", "multiply",
    "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn", "hard-light", "soft-light", "difference",
    "exclusion", "hue", "saturation", "color", "luminosity" };
constexpr std::array<std::string_view, 3> cap_names { "butt", "round", "square" };
constexpr std::array<std::string_view, 3> join_names { "miter", "round", "bevel" };
// Executor::text switches on these indexes: 1 (end) and 3 (right) shift by the full width, 4
// (center) by half. Reordering the names means changing that switch.
constexpr std::array<std::string_view, 5> align_names { "start", "end", "left", "right", "center" };
// Indexes 1 to 5 select the vertical offsets in Executor::text; 0, alphabetic, needs none.
constexpr std::array<std::string_view, 6> baseline_names { "alphabetic", "top", "hanging", "middle", "ideographic",
    "bottom" };

// Returns no code for an argument that is not text or a name not in the table, which lets
// set_property keep the previous setting.
template<size_t N> std::optional<uint8_t> code_of(std::array<std::string_view, N> const& names, CanvasArg const& arg)
{
    if (arg.kind != ArgKind::Text) {
        return std::nullopt;
    }
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == arg.text) {
            return static_cast<uint8_t>(i);
        }
    }
    return std::nullopt;
}

std::optional<float> finite_number(CanvasArg const& arg)
{
    if (!arg.is_number()) {
        return std::nullopt;
    }
    return canvas_narrow(arg.number);
}

// Verbs go out as bytes in the text field and coordinates as float bits in the list. The transform
// has to be applied to the path beforehand.
void put_path(CanvasDrawRecord& record, CanvasPath const& path)
{
    record.payload0.text.assign(path.verbs.begin(), path.verbs.end());
    record.payload0.list.resize(path.coords.size());
    for (size_t i = 0; i < path.coords.size(); ++i) {
        record.payload0.list[i] = bits(path.coords[i]);
    }
}

WireCanvasGroupEntry clip_entry(CanvasPath const& path, bool even_odd)
{
    WireCanvasGroupEntry entry;
    entry.payload.text.assign(path.verbs.begin(), path.verbs.end());
    entry.payload.list.resize(path.coords.size());
    for (size_t i = 0; i < path.coords.size(); ++i) {
        entry.payload.list[i] = bits(path.coords[i]);
    }
    entry.byte = even_odd ? 1 : 0;
    return entry;
}

// Wraps plain numbers as decoded arguments, so that shapes made here go through the same
// canvas_path_build as path calls from the stream.
std::vector<CanvasArg> numbers(std::initializer_list<double> values)
{
    std::vector<CanvasArg> args;
    for (double v : values) {
        auto& a = args.emplace_back();
        a.kind = ArgKind::Number;
        a.number = v;
    }
    return args;
}

// The records of one execution, held to what one canvas message carries.
class Output {
public:
    // The vector may already hold records from earlier work; m_first remembers how many, so the
    // record limit counts this execution's alone.
    Output(std::vector<CanvasDrawRecord>& out, uint64_t max_bytes)
        : m_out(out)
        , m_first(out.size())
        , m_max_bytes(max_bytes)
    {
    }

    // OPTIMIZATION: once the message holds its last record, the records that would be
    // dropped are not built (their budget charges still happen).
    bool is_full() const { return m_out.size() - m_first >= max_records_per_execution; }

    void append(CanvasDrawRecord&& record)
    {
        // Repeated here because some callers, such as clearRect and the placeholder shapes, do not
        // ask is_full beforehand.
        if (is_full()) {
            return;
        }
        // An upper estimate of the record's encoded size; shared lists count once.
        uint64_t size = 320 + record.payload0.text.size() + 4 * record.payload0.list.size()
            + 8 * record.paint.pairs.size() + 4 * record.list8.size() + record.payload.size();
        // Lists are recognised by address. Ten fills under one clip pay for its entries with the
        // first record and nothing for them afterwards.
        if (record.group && !m_groups.contains(record.group.get())) {
            size += 8;
            for (auto const& e : record.group->entries) {
                size += 16 + e.payload.text.size() + 4 * e.payload.list.size();
            }
        }
        if (record.blob && !m_blobs.contains(record.blob.get())) {
            size += 8 + record.blob->bytes.size();
        }
        // A record that does not fit is dropped on its own; a smaller one later may still be
        // taken. The byte count and the sets change after this test, so a dropped record does not
        // mark its clip list or pixels as paid.
        if (m_bytes + size > m_max_bytes) {
            return;
        }
        m_bytes += size;
        if (record.group) {
            // The raw address is a sound key because the accepted record in m_out shares
            // ownership, so the list cannot be freed and its address reused meanwhile.
            m_groups.insert(record.group.get());
        }
        if (record.blob) {
            m_blobs.insert(record.blob.get());
        }
        m_out.push_back(std::move(record));
    }

    std::vector<CanvasDrawRecord>& scratch() { return m_scratch; }

    // canvas_reset writes to a plain vector and knows no limits, so its records wait in the
    // scratch vector and pass through append from here.
    void take_scratch()
    {
        for (auto& r : m_scratch) {
            append(std::move(r));
        }
        m_scratch.clear();
    }

private:
    std::vector<CanvasDrawRecord>& m_out;
    size_t m_first;
    uint64_t m_max_bytes;
    // The count starts at 64, so a first record with empty payloads brings it to 64 + 320 = 384.
    uint64_t m_bytes { 64 };
    std::unordered_set<void const*> m_groups;
    std::unordered_set<void const*> m_blobs;
    std::vector<CanvasDrawRecord> m_scratch;
};

// Holds references to the context, environment and output, and so must not outlive the
// canvas_execute call that made it.
class Executor {
public:
    Executor(CanvasContext& context, CanvasEnvironment& environment, Output& output)
        : c(context)
        , env(environment)
        , out(output)
    {
    }

    void record(JsonValue::Array const& r);

private:
    using Args = std::span<CanvasArg const>;

    void call(uint8_t id, Args args);
    void set_property(uint8_t id, CanvasArg const& value);
    void set_transform_checked(Transform const& t);
    void make_gradient(JsonValue::Array const& r);
    void add_stop(JsonValue::Array const& r);
    void new_path_object(JsonValue::Array const& r);
    void path_object_call(JsonValue::Array const& r);

    bool charge(uint64_t cost);
    CanvasDrawRecord seed(DrawKind kind) const;
    std::optional<CanvasDrawRecord> fill_record(bool path_is_empty, uint64_t cost, bool even_odd);
    std::optional<CanvasDrawRecord> stroke_record(bool path_is_empty, uint64_t cost);
    void fill_path(CanvasPath const& path, bool even_odd);
    void stroke_path(CanvasPath const& path);
    void fill(Args args);
    void stroke(Args args);
    void clip(Args args);
    void rectangle(uint8_t id, Args args);
    void text(Args args, bool is_stroke);
    void draw_image(Args args);
    void placeholder(
        CanvasImageSource const& source, std::array<float, 4> src, bool full_source, std::array<float, 4> dest);
    void put_image_data(Args args);
    bool path_budget_exceeded();

    CanvasContext& c;
    CanvasEnvironment& env;
    Output& out;
    // Reused from command to command to save allocations. The spans given to call and its helpers
    // point into it, so it must not be refilled while one of them runs.
    std::vector<CanvasArg> m_args;
};

// A cost is taken whole or not at all; after a refusal a cheaper drawing can still pass. The used
// amount therefore never exceeds draw_budget, and the subtractions from it in fill and stroke
// cannot wrap around.
bool Executor::charge(uint64_t cost)
{
    if (c.draw_budget_used + cost > draw_budget) {
        return false;
    }
    c.draw_budget_used += cost;
    return true;
}

CanvasDrawRecord Executor::seed(DrawKind kind) const
{
    auto const& s = c.state;
    CanvasDrawRecord r;
    r.kind = static_cast<uint8_t>(kind);
    // The transform methods keep every entry within the float range.
    auto const& t = s.transform;
    r.matrix = { canvas_narrow(t[0]).value_or(0), canvas_narrow(t[1]).value_or(0), canvas_narrow(t[2]).value_or(0),
        canvas_narrow(t[3]).value_or(0), canvas_narrow(t[4]).value_or(0), canvas_narrow(t[5]).value_or(0) };
    // The clip is shared, not copied. This is sound because clip() puts a new list in place of the
    // old one instead of changing it, so earlier records keep the clip they were drawn with.
    r.group = s.clip;
    r.float10 = s.global_alpha;
    r.values12_15 = { s.shadow_colour, bits(s.shadow_blur), bits(s.shadow_offset_x), bits(s.shadow_offset_y) };
    r.own_flag = s.image_smoothing != 0;
    r.byte11 = s.composite_op;
    return r;
}

void put_paint(CanvasDrawRecord& r, CanvasPaint const& paint)
{
    r.paint.paint = paint.kind;
    r.paint.colour = paint.colour;
    for (size_t i = 0; i < 6; ++i) {
        r.paint.values[i] = std::bit_cast<int32_t>(paint.parameters[i]);
    }
    r.paint.pairs.clear();
    for (auto const& s : paint.stops) {
        r.paint.pairs.push_back(WirePair { s.offset, s.colour });
    }
}

std::optional<CanvasDrawRecord> Executor::fill_record(bool path_is_empty, uint64_t cost, bool even_odd)
{
    // The order matters. An empty path costs nothing, and the charge comes before the is_full
    // test, so the budget runs down the same way whether or not the message has room. A drawing
    // whose gradient turns out to be missing has been charged as well.
    if (path_is_empty || !charge(cost) || out.is_full()) {
        return std::nullopt;
    }
    auto paint = canvas_resolve_paint(c.gradients, c.state.fill_style);
    if (!paint) {
        return std::nullopt;
    }
    auto r = seed(DrawKind::Fill);
    put_paint(r, *paint);
    r.flag1 = even_odd;
    return r;
}

std::optional<CanvasDrawRecord> Executor::stroke_record(bool path_is_empty, uint64_t cost)
{
    // Same order of tests as in fill_record, for the same reason: the budget must not depend on
    // how full the message is.
    if (path_is_empty || !charge(cost) || out.is_full()) {
        return std::nullopt;
    }
    auto paint = canvas_resolve_paint(c.gradients, c.state.stroke_style);
    if (!paint) {
        return std::nullopt;
    }
    auto const& s = c.state;
    auto r = seed(DrawKind::Stroke);
    put_paint(r, *paint);
    r.float4 = s.line_width;
    r.values5_6 = { s.line_cap, s.line_join };
    r.float7 = s.miter_limit;
    // The dash list already has an even length here, because setLineDash doubles odd lists when it
    // stores them.
    for (float d : s.line_dash) {
        r.list8.push_back(bits(d));
    }
    r.value9 = bits(s.line_dash_offset);
    return r;
}

// Expects a path that is already transformed; the cost is its number of coordinates.
void Executor::fill_path(CanvasPath const& path, bool even_odd)
{
    if (auto r = fill_record(path.verbs.empty(), path.coords.size(), even_odd)) {
        put_path(*r, path);
        out.append(std::move(*r));
    }
}

void Executor::stroke_path(CanvasPath const& path)
{
    if (auto r = stroke_record(path.verbs.empty(), path.coords.size())) {
        put_path(*r, path);
        out.append(std::move(*r));
    }
}

// Gives null both when the first argument is no path reference and when the id is unknown; fill,
// stroke and clip then work on the current path.
CanvasPath const* path_object(CanvasContext const& c, std::span<CanvasArg const> args)
{
    if (args.empty() || args[0].kind != ArgKind::PathRef) {
        return nullptr;
    }
    auto found = c.path_objects.find(args[0].id);
    return found == c.path_objects.end() ? nullptr : &found->second;
}

void Executor::fill(Args args)
{
    // A path object.
    if (auto const* object = path_object(c, args)) {
        // Tested before the transform, so that a path the budget would refuse is not copied and
        // mapped first. Nothing is charged here; fill_path does that.
        if (object->coords.size() > draw_budget - c.draw_budget_used) {
            return;
        }
        // Path objects keep untransformed points and take the transform in force at the time of
        // drawing. Without a mapped path nothing is drawn.
        if (auto mapped = canvas_transform_path(*object, c.state.transform)) {
            fill_path(*mapped, args.size() > 1 && args[1].is_text("evenodd"));
        }
        return;
    }
    // The current path.
    bool const even_odd = !args.empty() && args[0].is_text("evenodd");
    // The current path is used as it stands: its points were transformed when they were added, so
    // mapping them here would apply the transform twice.
    if (auto r = fill_record(c.path.verbs.empty(), c.path.coords.size(), even_odd)) {
        put_path(*r, c.path);
        out.append(std::move(*r));
    }
}

void Executor::stroke(Args args)
{
    // Follows the same two routes as fill: a path object is mapped now, the current path was
    // mapped while it was built.
    if (auto const* object = path_object(c, args)) {
        if (object->coords.size() > draw_budget - c.draw_budget_used) {
            return;
        }
        if (auto mapped = canvas_transform_path(*object, c.state.transform)) {
            stroke_path(*mapped);
        }
        return;
    }
    if (auto r = stroke_record(c.path.verbs.empty(), c.path.coords.size())) {
        put_path(*r, c.path);
        out.append(std::move(*r));
    }
}

// Intersects the clip with a path by adding an entry to a fresh copy of the list. The copy is
// needed because saved states and finished records may share the old list.
void Executor::clip(Args args)
{
    CanvasPath path;
    size_t rule_at = 0;
    if (auto const* object = path_object(c, args)) {
        auto mapped = canvas_transform_path(*object, c.state.transform);
        if (!mapped) {
            return;
        }
        path = std::move(*mapped);
        // With a path object in front, the fill rule moves from argument 0 to argument 1.
        rule_at = 1;
    } else {
        path.verbs = c.path.verbs;
        path.coords = c.path.coords;
    }
    bool const even_odd = args.size() > rule_at && args[rule_at].is_text("evenodd");
    // An entry costs its coordinates plus 16. A path of 8 coordinates on an unclipped state gives
    // 24, and a second one like it 48; the limit for one state is 16,384.
    uint64_t const new_cost = c.state.clip_cost + path.coords.size() + 16;
    // Saved states that share one clip list count it once.
    uint64_t stack_cost = 0;
    // Comparing with the previous entry is enough, because save copies the list pointer: states
    // that share a list lie next to each other. Three saves in a row under one clip of cost 24 add
    // 24, not 72.
    WireCanvasGroup const* previous = nullptr;
    for (size_t i = 0; i < c.saved_states.size(); ++i) {
        auto const* list = c.saved_states[i].clip.get();
        if (i > 0 && list == previous) {
            continue;
        }
        stack_cost += c.saved_states[i].clip_cost;
        previous = list;
    }
    // 4, 5.
    auto list = std::make_shared<WireCanvasGroup>();
    // charge stands last so that the short circuit leaves the budget alone when one of the clip
    // limits has already refused.
    if (new_cost <= max_clip_cost && stack_cost + new_cost <= max_stack_clip_cost && charge(new_cost)) {
        if (c.state.clip) {
            list->entries = c.state.clip->entries;
        }
        list->entries.push_back(clip_entry(path, even_odd));
        c.state.clip_cost = new_cost;
    } else {
        // Past the limits nothing shows until a restore brings back an earlier clip.
        list->entries.push_back(clip_entry(CanvasPath {}, false));
        // The replacement list has one entry without coordinates, and by the formula above that
        // costs 0 + 16.
        c.state.clip_cost = 16;
    }
    c.state.clip = std::move(list);
}

void Executor::rectangle(uint8_t id, Args args)
{
    CanvasPath path;
    // Missing or non-numeric arguments become 0 here, so canvas_path_build receives four numbers
    // in every case.
    auto const rect_args = numbers({ canvas_number_arg(args, 0, 0), canvas_number_arg(args, 1, 0),
        canvas_number_arg(args, 2, 0), canvas_number_arg(args, 3, 0) });
    // Built in a path of its own, so the rectangle methods leave the current path untouched.
    canvas_path_build(c.path_objects, path, c.state.transform, method::rect, rect_args);
    if (path.verbs.empty()) {
        return; // A corner past the float range.
    }
    if (id == method::clear_rect) {
        // Clearing needs no paint, so it bypasses fill_record, and with it the paint lookup and
        // the budget charge.
        auto r = seed(DrawKind::ClearRect);
        put_path(r, path);
        out.append(std::move(r));
    } else if (id == method::fill_rect) {
        fill_path(path, false);
    } else {
        stroke_path(path);
    }
}

// Cuts the text, measures it, and turns alignment, baseline and maximum width into a horizontal
// shift, an adjusted y and a scale. The record carries these numbers, so its reader needs neither
// the alignment nor the baseline code.
void Executor::text(Args args, bool is_stroke)
{
    if (args.empty() || args[0].kind != ArgKind::Text) {
        return;
    }
    // At most 4,096 bytes, never splitting a UTF-8 character.
    std::string_view cut = args[0].text;
    if (cut.size() > max_text_bytes) {
        size_t end = max_text_bytes;
        // cut[end] is the first byte left out. While it is a continuation byte (binary 10xxxxxx),
        // its character began earlier, so the end moves back. For a three-byte character at 4094
        // to 4096, the end goes from 4096 to 4094 and the whole character is left out.
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xc0) == 0x80) {
            --end;
        }
        cut = cut.substr(0, end);
    }
    FontMetrics metrics;
    uint32_t const font = env.create_font(c.state.font, metrics);
    if (cut.empty() || font == 0) {
        return;
    }
    float const width = env.measure_text(font, cut);
    auto const x = canvas_narrow(canvas_number_arg(args, 1, 0));
    auto const y = canvas_narrow(canvas_number_arg(args, 2, 0));
    if (!std::isfinite(width) || !x || !y) {
        return;
    }
    auto paint = canvas_resolve_paint(c.gradients, is_stroke ? c.state.stroke_style : c.state.fill_style);
    if (!paint) {
        return;
    }
    auto r = seed(DrawKind::Text);
    put_paint(r, *paint);
    float shift = 0;
    // The shift is relative to x: for a text 40 wide, end and right give -40, center gives -20,
    // start and left give 0.
    switch (c.state.text_align) {
    case 1:
    case 3:
        shift = -width;
        break;
    case 4:
        shift = -width * 0.5f;
        break;
    default:
        break;
    }
    float baseline = 0;
    // The offset is added to y, which grows downward. For top, the baseline moves down by the line
    // ascent; for middle, a line ascent of 12 and descent of 4 give (12 - 4) / 2 = 4.
    switch (c.state.text_baseline) {
    case 1:
        baseline = metrics.line_ascent();
        break;
    case 2:
        baseline = 0.8f * metrics.ascent();
        break;
    case 3:
        baseline = (metrics.line_ascent() - metrics.line_descent()) * 0.5f;
        break;
    case 4:
        baseline = -metrics.descent();
        break;
    case 5:
        baseline = -metrics.line_descent();
        break;
    default:
        break;
    }
    float const text_y = *y + baseline;
    float scale = 1;
    if (args.size() > 3 && args[3].is_number()) {
        double const max_width = args[3].number;
        // Written as a negated comparison so that a NaN would also count as no room. A maximum of
        // zero or less draws nothing.
        if (!(max_width > 0)) {
            return;
        }
        // Text is shrunk but not stretched: width 200 with a maximum of 100 gives 0.5, and a
        // maximum of 300 leaves 1.
        if (max_width < width) {
            scale = static_cast<float>(max_width / width);
        }
    }
    // Checked again because finite parts can still overflow when combined, as y plus the baseline
    // can.
    if (!std::isfinite(text_y) || !std::isfinite(shift) || !std::isfinite(scale)) {
        return;
    }
    auto const& s = c.state;
    r.value17 = font;
    r.payload.assign(cut);
    r.values19_20 = { bits(*x), bits(text_y) };
    r.float21 = scale;
    r.value22 = bits(shift);
    r.float4 = s.line_width;
    // Fills leave the line fields and flag23 at their defaults; flag23 is what marks the text as
    // stroked.
    if (is_stroke) {
        r.values5_6 = { s.line_cap, s.line_join };
        r.float7 = s.miter_limit;
        for (float d : s.line_dash) {
            r.list8.push_back(bits(d));
        }
        r.value9 = bits(s.line_dash_offset);
        r.flag23 = true;
    }
    out.append(std::move(r));
}

void Executor::draw_image(Args args)
{
    if (args.empty() || args[0].kind != ArgKind::NodeRef) {
        return;
    }
    auto const source = env.canvas_image_source(args[0].id);
    // The negated comparisons also catch NaN, which would slip through a test for <= 0. The sizes
    // are later used as divisors in placeholder, so zero must end here.
    if (!source || !(source->width > 0) || !(source->height > 0) || !std::isfinite(source->width)
        || !std::isfinite(source->height)) {
        return;
    }
    size_t const count = args.size();
    // The count includes the image itself: image and position (3), image and destination rectangle
    // (5), or image, source and destination rectangles (9).
    if (count != 3 && count != 5 && count != 9) {
        return;
    }
    std::array<float, 9> v {};
    // Starts at 1 so that v uses the same indexes as the arguments; v[0] stays unused.
    for (size_t i = 1; i < count; ++i) {
        auto const n = canvas_narrow(canvas_number_arg(args, i, 0));
        if (!n) {
            return;
        }
        v[i] = *n;
    }
    // Sides of -1 go into the record when the call gave no source rectangle. placeholder does not
    // read them in that case; it is told through full_source.
    std::array<float, 4> src { 0, 0, -1, -1 };
    std::array<float, 4> dest {};
    if (count == 3) {
        dest = { v[1], v[2], source->width, source->height };
    } else if (count == 5) {
        dest = { v[1], v[2], v[3], v[4] };
    } else {
        src = { v[1], v[2], v[3], v[4] };
        dest = { v[5], v[6], v[7], v[8] };
        // Zero sides are refused because placeholder divides by them. Negative sides pass.
        if (src[2] == 0 || src[3] == 0) {
            return;
        }
    }
    if (dest[2] == 0 || dest[3] == 0) {
        return;
    }
    // Either handle is enough for an image record. With both at 0 the source has a size but
    // nothing to show, and the placeholder is drawn.
    if (source->image_handle != 0 || source->canvas_id != 0) {
        auto r = seed(DrawKind::Image);
        r.values24_27 = { source->image_handle, source->canvas_id, bits(src[0]), bits(src[1]) };
        r.float28 = src[2];
        r.float29 = src[3];
        r.values30_33 = { bits(dest[0]), bits(dest[1]), bits(dest[2]), bits(dest[3]) };
        out.append(std::move(r));
        return;
    }
    placeholder(*source, src, count != 9, dest);
}

// Draws a background, hills and a sun as up to three fill records, placed as the image itself
// would have been. The shapes are built in local paths and the clip in a local list, so the
// context changes in nothing but its budget.
void Executor::placeholder(
    CanvasImageSource const& source, std::array<float, 4> src, bool full_source, std::array<float, 4> dest)
{
    // a. The destination rectangle joins the clip of these records only.
    CanvasPath box;
    canvas_path_build(
        c.path_objects, box, c.state.transform, method::rect, numbers({ dest[0], dest[1], dest[2], dest[3] }));
    if (box.verbs.empty()) {
        return;
    }
    // The cost covers the clip list that is about to be copied: 16 for the new box, plus the
    // coordinates and 16 for an entry already there. It is charged before the copy and once for
    // the three shapes together.
    uint64_t cost = 16;
    if (c.state.clip) {
        for (auto const& e : c.state.clip->entries) {
            cost += e.payload.list.size() + 16;
        }
    }
    if (!charge(cost)) {
        return;
    }
    auto list = std::make_shared<WireCanvasGroup>();
    if (c.state.clip) {
        list->entries = c.state.clip->entries;
    }
    list->entries.push_back(clip_entry(box, false));
    // One list serves the three records, so Output counts its bytes once. It is not put into the
    // state, so later drawings are not clipped to the box.
    ClipList const shared = std::move(list);
    // b. The 48 x 48 design grid onto the destination.
    double const nw = source.width, nh = source.height;
    double const sx = full_source ? 0 : src[0];
    double const sy = full_source ? 0 : src[1];
    double const sw = full_source ? nw : src[2];
    double const sh = full_source ? nh : src[3];
    double const dx = dest[0], dy = dest[1], dw = dest[2], dh = dest[3];
    // Goes from the grid to source pixels, then to the destination. For a source 96 wide, drawn
    // whole at x 10 and 48 wide, grid position 24 is source pixel 48 and lands at 48 * 48 / 96 +
    // 10 = 34.
    auto map_x = [&](double gx) { return (gx * nw / 48 - sx) * dw / sw + dx; };
    auto map_y = [&](double gy) { return (gy * nh / 48 - sy) * dh / sh + dy; };
    // Destination length of one grid unit; in the example above 48 / 96 * 96 / 48 = 1. It is
    // negative when just one of the two widths is.
    double const ux = dw / sw * nw / 48;
    double const uy = dh / sh * nh / 48;
    // c, d.
    auto draw_shape = [&](CanvasPath const& path, uint32_t colour) {
        if (path.verbs.empty()) {
            return;
        }
        auto r = seed(DrawKind::Fill);
        // Replaces the clip that seed took from the state; transparency, shadow and composite
        // operation still come from there.
        r.group = shared;
        r.paint.colour = colour;
        put_path(r, path);
        out.append(std::move(r));
    };
    auto const& t = c.state.transform;
    CanvasPath background;
    // Covers the whole source image, even when a source rectangle was given; the box in the clip
    // list cuts off what lies outside the destination.
    canvas_path_build(c.path_objects, background, t, method::rect, numbers({ map_x(0), map_y(0), 48 * ux, 48 * uy }));
    draw_shape(background, 0x22888888);
    CanvasPath hills;
    constexpr std::array<std::array<double, 2>, 5> hill_points { { { 8, 36 }, { 18, 24 }, { 26, 33 }, { 32, 26 },
        { 40, 36 } } };
    for (size_t i = 0; i < hill_points.size(); ++i) {
        // The first point opens the subpath and the others extend it; the close below draws the
        // line back to the start.
        canvas_path_build(c.path_objects, hills, t, i == 0 ? method::move_to : method::line_to,
            numbers({ map_x(hill_points[i][0]), map_y(hill_points[i][1]) }));
    }
    canvas_path_build(c.path_objects, hills, t, method::close_path, {});
    draw_shape(hills, 0x66888888);
    CanvasPath sun;
    // The radii use absolute values because ux and uy are negative when the image is mirrored, and
    // a radius has no direction.
    canvas_path_build(c.path_objects, sun, t, method::ellipse,
        numbers({ map_x(33), map_y(15), 4 * std::fabs(ux), 4 * std::fabs(uy), 0, 0, 2 * canvas_pi }));
    draw_shape(sun, 0x66888888);
}

void Executor::put_image_data(Args args)
{
    if (args.empty() || args[0].kind != ArgKind::ImageData) {
        return;
    }
    auto const& data = args[0];
    int64_t const w = data.width;
    int64_t const h = data.height;
    // The tests build on one another: bounded sides keep the product small, and the pointer is
    // checked before the bytes are read. Four bytes per pixel are needed, so a 2 x 2 image takes
    // 16; extra bytes are accepted.
    if (w < 1 || w > int64_t(max_canvas_side) || h < 1 || h > int64_t(max_canvas_side) || w * h > max_canvas_pixels
        || !data.pixels || data.pixels->bytes.size() < uint64_t(w * h * 4)) {
        return;
    }
    auto const dx = canvas_narrow(canvas_number_arg(args, 1, 0));
    auto const dy = canvas_narrow(canvas_number_arg(args, 2, 0));
    if (!dx || !dy) {
        return;
    }
    // Pixels take none of the drawing state.
    CanvasDrawRecord r;
    r.kind = static_cast<uint8_t>(DrawKind::Pixels);
    r.values30_33 = { bits(*dx), bits(*dy), 0, 0 };
    r.values36_37 = { uint32_t(w), uint32_t(h) };
    // The record shares the decoded bytes with the argument, so no pixels are copied.
    r.blob = data.pixels;
    out.append(std::move(r));
}

// Callers compute the six numbers from the current transform into a temporary, so no entry is
// overwritten while another still needs it. As the check covers all six before the assignment, the
// state holds either the old transform or the complete new one.
void Executor::set_transform_checked(Transform const& t)
{
    // A transform that leaves the float range would put infinities into records.
    for (double v : t) {
        if (!canvas_narrow(v)) {
            return;
        }
    }
    c.state.transform = t;
}

// A value of the wrong kind or out of range leaves the property as it was, and no error is
// reported.
void Executor::set_property(uint8_t id, CanvasArg const& value)
{
    auto& s = c.state;
    switch (id) {
    case property::fill_style:
    case property::stroke_style: {
        auto& style = id == property::fill_style ? s.fill_style : s.stroke_style;
        if (value.kind == ArgKind::Text) {
            if (auto colour = canvas_parse_color_cached(c, env, value.text)) {
                style = CanvasStyle { *colour, 0, 0 };
            }
        } else if (value.kind == ArgKind::GradientRef) {
            // Stores the id without looking the gradient up. Stops added or a gradient replaced
            // under that id afterwards therefore show in later drawings.
            style = CanvasStyle { 0xff000000, value.id, 1 };
        }
        break;
    }
    case property::font:
        // The font text is not parsed here; create_font sees it when text is drawn.
        if (value.kind == ArgKind::Text && !value.text.empty() && value.text.size() <= max_font_bytes) {
            s.font.assign(value.text);
        }
        break;
    case property::global_alpha:
        // The double is tested as well as the float, because narrowing can round a value into the
        // range: 1.00000001 becomes 1.0f but is refused.
        if (auto v = finite_number(value); v && *v >= 0 && *v <= 1 && value.number >= 0 && value.number <= 1) {
            s.global_alpha = *v;
        }
        break;
    case property::global_composite_operation:
        if (auto code = code_of(composite_names, value)) {
            s.composite_op = *code;
        }
        break;
    case property::image_smoothing_enabled:
        // JSON booleans arrive here as the numbers 0 and 1, so this one test serves both forms.
        if (value.is_number() && std::isfinite(value.number)) {
            s.image_smoothing = value.number != 0 ? 1 : 0;
        }
        break;
    case property::line_cap:
        if (auto code = code_of(cap_names, value)) {
            s.line_cap = *code;
        }
        break;
    case property::line_join:
        if (auto code = code_of(join_names, value)) {
            s.line_join = *code;
        }
        break;
    case property::text_align:
        if (auto code = code_of(align_names, value)) {
            s.text_align = *code;
        }
        break;
    case property::text_baseline:
        if (auto code = code_of(baseline_names, value)) {
            s.text_baseline = *code;
        }
        break;
    case property::line_dash_offset:
    case property::shadow_offset_x:
    case property::shadow_offset_y:
        if (auto v = finite_number(value)) {
            (id == property::line_dash_offset         ? s.line_dash_offset
                    : id == property::shadow_offset_x ? s.shadow_offset_x
                                                      : s.shadow_offset_y)
                = *v;
        }
        break;
    case property::line_width:
    case property::miter_limit:
        // Both forms must be positive: a tiny positive double can narrow to 0, which would store a
        // zero width or limit.
        if (auto v = finite_number(value); v && value.number > 0 && *v > 0) {
            (id == property::line_width ? s.line_width : s.miter_limit) = *v;
        }
        break;
    case property::shadow_blur:
        if (auto v = finite_number(value); v && !(value.number < 0)) {
            // Blur is capped instead of refused, so 250 is stored as 100.
            s.shadow_blur = std::min(*v, 100.0f);
        }
        break;
    case property::shadow_color:
        if (value.kind == ArgKind::Text) {
            if (auto colour = canvas_parse_color_cached(c, env, value.text)) {
                s.shadow_colour = *colour;
            }
        }
        break;
    default:
        break;
    }
}

// Expects arguments that record has already found finite. Note that t refers to the live transform
// in the state, so a case must finish reading it before it is replaced.
void Executor::call(uint8_t id, Args args)
{
    auto& s = c.state;
    auto const& t = s.transform;
    auto n = [&](size_t i, double fallback) { return canvas_number_arg(args, i, fallback); };
    switch (id) {
    case method::begin_path:
        canvas_path_clear(c.path);
        break;
    case method::clear_rect:
    case method::fill_rect:
    case method::stroke_rect:
        rectangle(id, args);
        break;
    case method::clip:
        clip(args);
        break;
    case method::draw_image:
        draw_image(args);
        break;
    case method::fill:
        fill(args);
        break;
    case method::fill_text:
    case method::stroke_text:
        text(args, id == method::stroke_text);
        break;
    case method::put_image_data:
        put_image_data(args);
        break;
    case method::reset_transform:
        s.transform = identity_transform;
        break;
    case method::restore:
        if (!c.saved_states.empty()) {
            // Brings back the clip and its cost along with the other settings, which is how a clip
            // that went past its limits is lifted. A restore with nothing saved does nothing.
            s = std::move(c.saved_states.back());
            c.saved_states.pop_back();
        }
        break;
    case method::rotate: {
        double const theta = n(0, 0);
        double const cs = std::cos(theta), sn = std::sin(theta);
        // The rotation is applied to points before the existing transform. On the identity, a
        // quarter turn (cosine 0, sine 1) gives 0, 1, -1, 0, which takes the point (1, 0) to (0,
        // 1).
        set_transform_checked(
            { cs * t[0] + sn * t[2], cs * t[1] + sn * t[3], cs * t[2] - sn * t[0], cs * t[3] - sn * t[1], t[4], t[5] });
        break;
    }
    case method::save:
        // Bounds the memory a stream of saves can take; at 512 states a further save is ignored.
        if (c.saved_states.size() < max_saved_states) {
            c.saved_states.push_back(s);
        }
        break;
    case method::scale: {
        // Missing factors count as 1, so scale(2) stretches x and leaves y alone.
        double const sx = n(0, 1), sy = n(1, 1);
        set_transform_checked({ sx * t[0], sx * t[1], sy * t[2], sy * t[3], t[4], t[5] });
        break;
    }
    case method::set_line_dash: {
        if (args.empty() || args[0].kind != ArgKind::NumberList || args[0].list.size() > max_line_dash) {
            break;
        }
        auto const& list = args[0].list;
        // One negative or non-finite entry refuses the whole list and the old dashes stay.
        if (std::any_of(list.begin(), list.end(), [](float v) { return !std::isfinite(v) || v < 0; })) {
            break;
        }
        s.line_dash = list;
        if (list.size() % 2 == 1) {
            // An odd list is repeated so that dashes and gaps pair up: 5, 10, 15 becomes 5, 10,
            // 15, 5, 10, 15. The copy comes from the argument, not from the vector being extended,
            // whose iterators may become invalid.
            s.line_dash.insert(s.line_dash.end(), list.begin(), list.end());
        }
        break;
    }
    case method::set_transform:
        // A matrix may come as one list of at least six numbers or as six separate arguments.
        if (!args.empty() && args[0].kind == ArgKind::NumberList && args[0].list.size() > 5) {
            auto const& l = args[0].list;
            set_transform_checked({ l[0], l[1], l[2], l[3], l[4], l[5] });
        } else {
            auto m = [&](size_t i, double fallback) {
                return i == 0 && !args.empty() && args[0].kind == ArgKind::NumberList ? fallback : n(i, fallback);
            };
            // The defaults are those of the identity, so a call without arguments resets the
            // transform.
            set_transform_checked({ m(0, 1), n(1, 0), n(2, 0), n(3, 1), n(4, 0), n(5, 0) });
        }
        break;
    case method::stroke:
        stroke(args);
        break;
    case method::transform: {
        double const m11 = n(0, 1), m12 = n(1, 0), m21 = n(2, 0), m22 = n(3, 1), dx = n(4, 0), dy = n(5, 0);
        set_transform_checked({ m11 * t[0] + m12 * t[2], m11 * t[1] + m12 * t[3], m21 * t[0] + m22 * t[2],
            m21 * t[1] + m22 * t[3], dx * t[0] + dy * t[2] + t[4], dx * t[1] + dy * t[3] + t[5] });
        break;
    }
    case method::translate: {
        double const tx = n(0, 0), ty = n(1, 0);
        // The distance is measured in the current coordinates: under a scale of 2, translate(10,
        // 0) adds 10 * 2 = 20 to the x offset.
        set_transform_checked({ t[0], t[1], t[2], t[3], t[4] + tx * t[0] + ty * t[2], t[5] + tx * t[1] + ty * t[3] });
        break;
    }
    default:
        // The path operations, and unknown names, which change nothing there.
        if (path_budget_exceeded()) {
            break;
        }
        // Points are stored already transformed, so a later change of the transform does not move
        // what the path holds.
        canvas_path_build(c.path_objects, c.path, s.transform, id, args);
        break;
    }
}

// True from 4,194,304 coordinates on, counted over the document's canvases together. Callers ask
// before they extend a path.
bool Executor::path_budget_exceeded()
{
    return env.canvas_path_floats_elsewhere() + canvas_path_floats(c) > path_budget - 1;
}

// Lets optional trailing elements be read without a size check; past the end the result is JSON
// null, which canvas_integer_id turns into 0.
JsonValue const& element(JsonValue::Array const& r, size_t i) { return i < r.size() ? r[i] : JsonValue::null_value(); }

void Executor::make_gradient(JsonValue::Array const& r)
{
    if (r.size() < 3 || !r[2].is_string()) {
        return;
    }
    CanvasGradient gradient;
    auto const& kind = r[2].as_string();
    gradient.kind = kind == "linear" ? GradientKind::Linear
        : kind == "radial"           ? GradientKind::Radial
        : kind == "conic"            ? GradientKind::Conic
                                     : GradientKind::Unknown;
    // Parameters begin at index 3, so index 3 sets the count to 1 and index 8 to 6. A value that
    // is not a number is kept as 0 and counted. Values after the sixth are not stored, yet one
    // outside the float range still discards the gradient.
    for (size_t i = 3; i < r.size(); ++i) {
        float value = 0;
        if (r[i].is_number()) {
            auto const narrowed = canvas_narrow(r[i].as_number());
            if (!narrowed) {
                return;
            }
            value = *narrowed;
        }
        if (i - 3 < gradient.parameters.size()) {
            gradient.parameters[i - 3] = value;
            gradient.parameter_count = static_cast<uint8_t>(i - 2);
        }
    }
    // 2, 3, 4.
    int32_t const id = canvas_integer_id(r[1]);
    // Room is made only for a new id; replacing a known one does not grow the map. The map is
    // ordered by id, so the entry removed is the one with the smallest id, not the oldest.
    if (!c.gradients.contains(id) && c.gradients.size() > max_gradients - 1) {
        c.gradients.erase(c.gradients.begin());
    }
    // Replaces the gradient together with its stops, so a reused id starts without stops.
    c.gradients[id] = std::move(gradient);
}

void Executor::add_stop(JsonValue::Array const& r)
{
    if (r.size() < 4) {
        return;
    }
    auto found = c.gradients.find(canvas_integer_id(r[1]));
    if (found == c.gradients.end()) {
        return;
    }
    auto& stops = found->second.stops;
    if (stops.size() >= max_gradient_stops) {
        return;
    }
    // 4 (checked first: a non-finite offset skips the stop).
    float offset = 0;
    if (r[2].is_number()) {
        auto const narrowed = canvas_narrow(r[2].as_number());
        if (!narrowed) {
            return;
        }
        // Offsets outside 0 to 1 are pulled to the nearer end, so 1.5 becomes 1. An offset that is
        // not a number stays 0.
        offset = std::clamp(*narrowed, 0.0f, 1.0f);
    }
    auto const colour = canvas_parse_color_cached(c, env, r[3].is_string() ? std::string_view(r[3].as_string()) : "");
    if (!colour) {
        return;
    }
    // Equal offsets keep the order they were added in.
    auto at = std::upper_bound(
        stops.begin(), stops.end(), offset, [](float o, GradientStop const& s) { return o < s.offset; });
    stops.insert(at, GradientStop { offset, *colour });
}

// The open subpath's start and the current point of a path read from path data.
void settle_read_path(CanvasPath& path)
{
    // With no point read, the path keeps its default start, current point and flags.
    if (path.coords.size() < 2) {
        return;
    }
    size_t at = 0;
    size_t last_move = 0;
    // Walks the coordinates by what each verb consumes, to find where the last move stored its
    // point. For move, line, close, move, line the verbs begin at 0, 2, 4, 4 and 6, so the open
    // subpath starts at coordinate 4.
    for (uint8_t verb : path.verbs) {
        if (verb == VerbMove) {
            last_move = at;
        }
        at += verb == VerbMove || verb == VerbLine ? 2 : verb == VerbQuadratic ? 4 : verb == VerbCubic ? 6 : 0;
    }
    path.start_x = path.coords[last_move];
    path.start_y = path.coords[last_move + 1];
    path.current_x = path.coords[path.coords.size() - 2];
    path.current_y = path.coords.back();
    // Closing returns the current point to the subpath's start, from where a following line would
    // continue.
    if (path.verbs.back() == VerbClose) {
        path.current_x = path.start_x;
        path.current_y = path.start_y;
    }
    path.open = path.verbs.back() != VerbClose ? 1 : 0;
    path.has_point = 1;
}

void Executor::new_path_object(JsonValue::Array const& r)
{
    int32_t const id = canvas_integer_id(element(r, 1));
    auto existing = c.path_objects.find(id);
    // A full map refuses new ids but still lets a known one be replaced. Gradients differ here:
    // they push out an entry.
    if (existing == c.path_objects.end() && c.path_objects.size() > max_path_objects - 1) {
        return;
    }
    CanvasPath path;
    // Without usable path data the path stays empty and is still stored under its id, ready for
    // calls that build it up.
    if (r.size() >= 3 && r[2].is_string() && r[2].as_string().size() <= max_path_data_bytes) {
        svg_path_parse(r[2].as_string(), path);
        settle_read_path(path);
    }
    uint64_t const added = path.coords.size();
    if (added > max_path_coords) {
        return;
    }
    uint64_t const old = existing == c.path_objects.end() ? 0 : existing->second.coords.size();
    uint64_t const total = canvas_path_floats(c) + env.canvas_path_floats_elsewhere();
    // total can already exceed the budget, and the unsigned subtraction would then wrap to a huge
    // amount of room.
    uint64_t const room = total < path_budget ? path_budget - total : 0;
    // The path being replaced gives its coordinates back: with 100 old ones and room for 50, a new
    // path of 150 fits and one of 151 does not.
    if (added > old + room) {
        return;
    }
    // Keeps the running sum equal to the coordinates in path_objects, so canvas_path_floats need
    // not walk the map.
    c.path_object_floats = c.path_object_floats + added - old;
    c.path_objects[id] = std::move(path);
}

void Executor::path_object_call(JsonValue::Array const& r)
{
    if (r.size() < 3 || !r[2].is_string()) {
        return;
    }
    auto found = c.path_objects.find(canvas_integer_id(r[1]));
    if (found == c.path_objects.end()) {
        return;
    }
    if (path_budget_exceeded()) {
        return;
    }
    // 3, 4. Out of the map while it is built, so adding a path to itself adds nothing.
    m_args.clear();
    canvas_decode_args(m_args, std::span(r).subspan(3));
    if (canvas_args_have_non_finite(m_args)) {
        return;
    }
    // Extracting moves the map node without copying the path. The early returns come before this
    // line, since one after it would lose the path.
    auto node = c.path_objects.extract(found);
    uint64_t const before = node.mapped().coords.size();
    // Built with the identity because the current transform is applied when the object is drawn,
    // not when it is built.
    canvas_path_build(c.path_objects, node.mapped(), identity_transform, canvas_method_id(r[2].as_string()), m_args);
    // canvas_path_build may add any number of coordinates, so the sum is corrected by the
    // difference between the sizes before and after.
    c.path_object_floats = c.path_object_floats - before + node.mapped().coords.size();
    c.path_objects.insert(std::move(node));
}

// Relies on canvas_execute having checked that there are at least two elements and that the first
// is text; r[0], r[1] and the subspans from 2 are read without further tests. Unknown tags are
// ignored.
void Executor::record(JsonValue::Array const& r)
{
    auto const& tag = r[0].as_string();
    m_args.clear();
    if (tag == "c") {
        if (!r[1].is_string()) {
            return;
        }
        canvas_decode_args(m_args, std::span(r).subspan(2));
        // On a canvas without area no method runs, so save or a transform has no effect there
        // either. Property settings below have no such condition.
        if (c.width == 0 || c.height == 0 || canvas_args_have_non_finite(m_args)) {
            return;
        }
        call(canvas_method_id(r[1].as_string()), m_args);
    } else if (tag == "s") {
        canvas_decode_args(m_args, std::span(r).subspan(2));
        if (!r[1].is_string() || m_args.empty()) {
            return;
        }
        set_property(canvas_property_id(r[1].as_string()), m_args[0]);
    } else if (tag == "r") {
        auto& scratch = out.scratch();
        // The reset happens even when the size is refused; the environment is then told, and the
        // reset record goes out in both cases.
        if (!canvas_reset(
                c, env.canvas_area_left(), canvas_integer_id(r[1]), canvas_integer_id(element(r, 2)), scratch)) {
            env.canvas_size_refused();
        }
        out.take_scratch();
    } else if (tag == "g") {
        make_gradient(r);
    } else if (tag == "gs") {
        add_stop(r);
    } else if (tag == "pn") {
        new_path_object(r);
    } else if (tag == "pc") {
        path_object_call(r);
    }
}

}

// Failed parses are remembered too, so a wrong colour set in a loop is parsed once. The cache
// belongs to the context and survives both executions and canvas_reset.
std::optional<uint32_t> canvas_parse_color_cached(
    CanvasContext& context, CanvasEnvironment& environment, std::string_view text)
{
    if (text.size() > max_cached_colour_bytes) {
        return environment.parse_color(text);
    }
    if (auto found = context.colour_cache.find(text); found != context.colour_cache.end()) {
        return found->second;
    }
    // At 256 entries the whole cache is emptied, which bounds its size without tracking which
    // entries were used.
    if (context.colour_cache.size() >= colour_cache_entries) {
        context.colour_cache.clear();
    }
    auto const colour = environment.parse_color(text);
    context.colour_cache.emplace(std::string(text), colour);
    return colour;
}

// Has three outcomes. No value means that nothing is drawn, for an unknown gradient or one with
// too few parameters. A transparent paint still produces a record. Otherwise the paint holds the
// solid colour or the gradient's geometry and stops.
std::optional<CanvasPaint> canvas_resolve_paint(
    std::map<int32_t, CanvasGradient> const& gradients, CanvasStyle const& style)
{
    CanvasPaint paint;
    if (!style.is_gradient) {
        paint.colour = style.colour;
        return paint;
    }
    auto found = gradients.find(style.gradient_id);
    if (found == gradients.end()) {
        return std::nullopt;
    }
    auto const& g = found->second;
    std::array<float, 6> p = g.parameters;
    for (auto& v : p) {
        if (!std::isfinite(v)) {
            v = 0;
        }
    }
    CanvasPaint const transparent { {}, {}, 0, 0 };
    switch (g.kind) {
    case GradientKind::Conic:
        if (g.parameter_count < 3) {
            return std::nullopt;
        }
        paint.kind = 3;
        paint.parameters = { p[0], p[1], p[2], 0, 0, 0 };
        break;
    case GradientKind::Linear:
        if (g.parameter_count < 4) {
            return std::nullopt;
        }
        // Start and end coincide, so there is no direction along which colours could run.
        if (p[2] == p[0] && p[3] == p[1]) {
            return transparent;
        }
        paint.kind = 1;
        paint.parameters = { p[0], p[1], p[2], p[3], 0, 0 };
        break;
    case GradientKind::Radial:
        if (g.parameter_count < 6) {
            return std::nullopt;
        }
        // Two identical circles leave no area between them to colour.
        if (p[0] == p[3] && p[1] == p[4] && (p[2] == p[5] || g.stops.empty())) {
            return transparent;
        }
        paint.kind = 2;
        paint.parameters = p;
        break;
    default:
        return std::nullopt;
    }
    // Tested after the parameter counts, so an incomplete gradient gives no paint at all, while a
    // complete one without stops gives a transparent paint.
    if (g.stops.empty()) {
        return transparent;
    }
    paint.stops = g.stops;
    paint.colour = 0xff000000;
    return paint;
}

void canvas_execute(CanvasContext& context, CanvasEnvironment& environment, JsonValue const& commands,
    std::vector<CanvasDrawRecord>& out, uint64_t max_message_bytes)
{
    // Done before the commands are looked at, so each execution starts with the full budget.
    context.draw_budget_used = 0;
    if (!commands.is_array()) {
        return;
    }
    // A hint for the allocation: one command can yield no record or, for a placeholder, three. It
    // is capped so that a long stream does not reserve more than one message can hold.
    out.reserve(out.size() + std::min(commands.as_array().size(), max_records_per_execution));
    Output output(out, max_message_bytes);
    Executor executor(context, environment, output);
    // 2 to 4.
    for (auto const& element : commands.as_array()) {
        // A malformed command is skipped and the rest still run. This test is also what lets
        // record read its first two elements unchecked.
        if (element.is_array() && element.as_array().size() >= 2 && element.as_array()[0].is_string()) {
            executor.record(element.as_array());
        }
    }
}

}
