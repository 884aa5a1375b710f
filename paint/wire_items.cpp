/*
 * Converts paint operations into flat wire items, with most floats carried as their raw bit
 * patterns. to_wire_items runs one WireItemWriter over a span of operations, and the writer copies
 * the plain fields and attaches paths and filters as shared objects. It keeps both in maps keyed
 * by source address, so operations that point at the same path or filter list share one converted
 * object. Those sources must therefore stay alive and unchanged while a writer is in use.
 */
#include "paint/wire_items.h"

#include <bit>

namespace paint {

namespace wire = widget_sandbox::wire;

namespace {

// Reinterprets the bits and does not round: 1.0f becomes 1065353216, not 1, and the receiver can
// restore the exact value.
std::int32_t bits(float value) { return std::bit_cast<std::int32_t>(value); }

std::vector<wire::WirePair> stop_pairs(std::vector<document::ColorStop> const& stops)
{
    std::vector<wire::WirePair> pairs;
    pairs.reserve(stops.size());
    for (auto const& stop : stops) {
        pairs.push_back({ stop.offset, stop.color });
    }
    return pairs;
}

std::vector<std::uint32_t> float_words(std::vector<float> const& values)
{
    std::vector<std::uint32_t> words;
    words.reserve(values.size());
    for (float value : values) {
        words.push_back(std::bit_cast<std::uint32_t>(value));
    }
    return words;
}

}

wire::WireStyle path_style(document::PathRecord const& path)
{
    wire::WireStyle style;
    // Each verb becomes one character, so `text` holds raw values here and not readable text.
    style.text.assign(path.verbs.begin(), path.verbs.end());
    style.list1 = float_words(path.points);
    style.flag2 = path.fill != 0;
    style.flag3 = path.even_odd != 0;
    style.colour1 = path.fill_color;
    style.values5_12 = path.fill_paint;
    style.pairs1 = stop_pairs(path.fill_stops);
    style.flag14 = path.stroke != 0;
    style.colour2 = path.stroke_color;
    style.float16 = path.stroke_width;
    style.values17_18 = { path.line_cap, path.line_join };
    style.float19 = path.miter_limit;
    style.list2 = float_words(path.dashes);
    // The stroke paint is split: element 0 travels beside the dash offset and the rest fill
    // `block`, shifted by one, so block[0] takes stroke_paint[1]. The source needs one element
    // more than `block` holds.
    style.values21_22 = { std::bit_cast<std::uint32_t>(path.dash_offset), path.stroke_paint[0] };
    for (std::size_t i = 0; i < style.block.size(); ++i) {
        style.block[i] = path.stroke_paint[i + 1];
    }
    style.pairs2 = stop_pairs(path.stroke_stops);
    return style;
}

wire::WireItem WireItemWriter::write(document::PaintOp const& op)
{
    wire::WireItem item;
    item.kind = static_cast<std::uint8_t>(op.kind);
    item.rect_a = { bits(op.rect.x), bits(op.rect.y), bits(op.rect.width), bits(op.rect.height) };
    for (std::size_t i = 0; i < op.radii.size(); ++i) {
        item.rect_pair[i] = bits(op.radii[i]);
    }
    item.rect_b = { bits(op.clip_rect.x), bits(op.clip_rect.y), bits(op.clip_rect.width), bits(op.clip_rect.height) };
    item.flag3 = op.clipped != 0;
    item.colour = op.color;
    item.value5 = std::bit_cast<std::uint32_t>(op.line_width);
    item.value6 = op.font_id;
    item.payload = op.text;
    item.values8_15 = op.params;
    item.pairs = stop_pairs(op.stops);
    if (op.path) {
        // The lookup inserts an empty pointer for a path not met before, and the reference lets
        // the new style be stored in that same slot. Later operations with this path skip the
        // conversion.
        auto& style = m_styles[op.path.get()];
        if (!style) {
            style = std::make_shared<wire::WireStyle const>(path_style(*op.path));
        }
        item.style = style;
    }
    if (op.filters) {
        auto& list = m_filters[op.filters.get()];
        if (!list) {
            // Filled through a pointer to a mutable list, then moved into the cache slot once
            // complete.
            auto entries = std::make_shared<wire::WireEntryList>();
            for (auto const& filter : *op.filters) {
                entries->entries.push_back(
                    { filter.kind, filter.a, filter.b, std::bit_cast<std::uint32_t>(filter.c), filter.color });
            }
            list = std::move(entries);
        }
        item.entry_list = list;
    }
    item.float19 = op.opacity;
    item.matrix
        = { op.transform[0], op.transform[1], op.transform[2], op.transform[3], op.transform[4], op.transform[5] };
    item.flag21 = op.hidden != 0;
    item.flag22 = op.inset != 0;
    item.key = op.cache_key;
    return item;
}

std::vector<wire::WireItem> to_wire_items(std::span<document::PaintOp const> ops)
{
    // One writer serves the whole span, which is what allows sharing between operations. Order is
    // kept, and an empty span gives an empty vector.
    WireItemWriter writer;
    std::vector<wire::WireItem> items;
    items.reserve(ops.size());
    for (auto const& op : ops) {
        items.push_back(writer.write(op));
    }
    return items;
}

}
