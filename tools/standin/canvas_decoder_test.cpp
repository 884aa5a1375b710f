// The stand-in's decoder of canvas-record sections against the product's encoder: records
// with every field away from its default, encoded, decoded and written back as wire
// records, encode to the same bytes; clip lists and pixel buffers used twice stay shared;
// absent fields read as their defaults; and every cut of a section is refused.
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/standin/renderer_reader.h"
#include "widget-sandbox/wire/section_encoder.h"
#include "widget-sandbox/wire/wire_caps.h"

namespace {

using widget_sandbox::wire::WireCanvasBlob;
using widget_sandbox::wire::WireCanvasGroup;
using widget_sandbox::wire::WireCanvasRecord;

// The bit pattern, not a rounded number: bits(1.5f) is 0x3FC00000. An integer argument becomes a
// float first, so bits(2) is 0x40000000, not 2.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failed
// encoding the caller still goes on with whatever was written.
std::string encoded(std::vector<WireCanvasRecord> const& records)
{
    std::string out;
    EXPECT_TRUE(widget_sandbox::wire::encode_canvas_records(out, widget_sandbox::wire::glue_caps, records));
    return out;
}

widget_sandbox::wire::WireTextAndList wire_path(raster::CanvasPathData const& path)
{
    widget_sandbox::wire::WireTextAndList out;
    // Copied by iterator range, so verbs of value zero stay in the text instead of ending it.
    out.text.assign(path.verbs.begin(), path.verbs.end());
    for (float v : path.points) {
        out.list.push_back(bits(v));
    }
    return out;
}

// The decoded records back as wire records, field by field (the test's own inverse of
// the decoder), keeping shared records shared.
std::vector<WireCanvasRecord> to_wire(std::vector<raster::CanvasRecord> const& records)
{
    std::vector<WireCanvasRecord> out;
    // Shared lists and buffers already rebuilt, keyed by the address of the decoded object. The
    // addresses stay valid and distinct during the loop because the decoded records keep their
    // objects alive.
    std::vector<std::pair<void const*, std::shared_ptr<WireCanvasGroup const>>> groups;
    std::vector<std::pair<void const*, std::shared_ptr<WireCanvasBlob const>>> blobs;
    for (auto const& r : records) {
        WireCanvasRecord w;
        w.kind = r.kind;
        w.payload0 = wire_path(r.path);
        w.flag1 = r.even_odd;
        w.paint.paint = r.paint;
        w.paint.colour = r.colour;
        for (size_t i = 0; i < 6; ++i) {
            // The wire holds these as signed integers; the cast keeps the bits, so -6.25 comes
            // back exactly.
            w.paint.values[i] = int32_t(bits(r.paint_values[i]));
        }
        for (auto const& stop : r.stops) {
            w.paint.pairs.push_back({ stop.offset, stop.color });
        }
        auto const& m = r.matrix;
        w.matrix = { m[0], m[1], m[2], m[3], m[4], m[5] };
        w.float4 = r.line_width;
        w.values5_6 = { r.line_cap, r.line_join };
        w.float7 = r.miter_limit;
        for (float d : r.dashes) {
            w.list8.push_back(bits(d));
        }
        // The dash offset travels as a bit pattern, while the neighbouring float fields take the
        // number itself; mixing the two forms would change the bytes.
        w.value9 = bits(r.dash_offset);
        w.float10 = r.alpha;
        w.byte11 = r.composite;
        w.values12_15 = { r.shadow_colour, bits(r.shadow_blur), bits(r.shadow_x), bits(r.shadow_y) };
        // The first record with a given list builds its group, and later ones get the same
        // pointer. In the sample, records 1 and 2 end up with one group. A record without clips
        // keeps a null group.
        if (r.clips) {
            auto found
                = std::find_if(groups.begin(), groups.end(), [&](auto const& g) { return g.first == r.clips.get(); });
            if (found == groups.end()) {
                auto group = std::make_shared<WireCanvasGroup>();
                for (auto const& entry : *r.clips) {
                    group->entries.push_back({ wire_path(entry.path), uint8_t(entry.even_odd) });
                }
                groups.emplace_back(r.clips.get(), group);
                // Looked up again because emplace_back may move the elements and leave the old
                // iterator invalid.
                found = groups.end() - 1;
            }
            w.group = found->second;
        }
        w.value17 = r.font;
        w.payload = r.text;
        w.values19_20 = { bits(r.text_x), bits(r.text_y) };
        w.float21 = r.text_scale;
        w.value22 = bits(r.text_shift);
        w.flag23 = r.text_stroke;
        w.values24_27 = { r.image, r.source_canvas, bits(r.source[0]), bits(r.source[1]) };
        w.float28 = r.source[2];
        w.float29 = r.source[3];
        w.values30_33
            = { bits(r.destination[0]), bits(r.destination[1]), bits(r.destination[2]), bits(r.destination[3]) };
        w.own_flag = r.smoothing;
        // Matched by address, not by content: two equal buffers held separately would stay two
        // blobs.
        if (r.pixels) {
            auto found
                = std::find_if(blobs.begin(), blobs.end(), [&](auto const& b) { return b.first == r.pixels.get(); });
            if (found == blobs.end()) {
                blobs.emplace_back(r.pixels.get(), std::make_shared<WireCanvasBlob>(WireCanvasBlob { *r.pixels }));
                found = blobs.end() - 1;
            }
            w.blob = found->second;
        }
        w.values36_37 = { r.pixel_width, r.pixel_height };
        out.push_back(std::move(w));
    }
    return out;
}

// Gives six records: one left at its defaults, a fill, a stroke, a text and an image, then the
// image once more. The fill and stroke share a clip list and the two images share a pixel buffer,
// so both kinds of sharing are exercised.
std::vector<WireCanvasRecord> sample_records()
{
    auto clips = std::make_shared<WireCanvasGroup>();
    clips->entries = { { { std::string { 0, 1, 1, 4 }, { bits(0), bits(0), bits(50), bits(0), bits(50), bits(40) } },
                           1 },
        { { std::string { 0, 3 }, { bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7), bits(8) } }, 0 } };
    // Eight bytes for the image's 1 by 2 pixels, four a pixel; the length must follow if the size
    // below changes.
    auto pixels
        = std::make_shared<WireCanvasBlob>(WireCanvasBlob { std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) });

    std::vector<WireCanvasRecord> records(5);
    records[0].kind = 0;
    auto& fill = records[1];
    fill.kind = 1;
    fill.payload0 = { std::string { 0, 2, 4 }, { bits(1.5f), bits(2), bits(3), bits(4), bits(5), bits(6) } };
    fill.flag1 = true;
    fill.paint = { 2, 0x80FF0000,
        { int32_t(bits(1)), int32_t(bits(2)), int32_t(bits(3)), int32_t(bits(4)), int32_t(bits(5)),
            int32_t(bits(-6.25f)) },
        { { 0, 0xFF0000FF }, { 0.5f, 0x12345678 } } };
    fill.matrix = { 2, 0.5f, -0.5f, 3, 10, -20 };
    fill.float10 = 0.25f;
    fill.byte11 = 11;
    fill.values12_15 = { 0x80000000, bits(4), bits(-2), bits(3.5f) };
    fill.group = clips;
    auto& stroke = records[2];
    stroke.kind = 2;
    stroke.payload0 = { std::string { 0, 1 }, { bits(0), bits(0), bits(9), bits(9) } };
    stroke.float4 = 7.5f;
    stroke.values5_6 = { 1, 2 };
    stroke.float7 = 3;
    stroke.list8 = { bits(4), bits(2), bits(1), bits(2) };
    stroke.value9 = bits(-1.5f);
    stroke.group = clips;
    auto& text = records[3];
    text.kind = 4;
    text.value17 = 3;
    text.payload = "caf\xc3\xa9";
    text.values19_20 = { bits(12.5f), bits(-40) };
    text.float21 = 0.5f;
    text.value22 = bits(-25);
    text.flag23 = true;
    text.list8 = { bits(3), bits(3) };
    auto& image = records[4];
    image.kind = 6;
    image.values24_27 = { 7, 9, bits(1), bits(2) };
    image.float28 = 30;
    image.float29 = 20;
    image.values30_33 = { bits(5), bits(6), bits(-7), bits(8) };
    // Smoothing is on by default, so off is the value that shows the flag was carried.
    image.own_flag = false;
    image.blob = pixels;
    image.values36_37 = { 1, 2 };
    // Must stay last: growing the vector may move its records, after which fill, stroke, text and
    // image would refer to freed memory. The copy shares the pixel buffer with the original.
    records.push_back(image);
    return records;
}

// Equal bytes alone could hide a mistake made alike in the decoder and in to_wire, such as two
// fields swapped in both. The direct checks on single fields after the comparison catch that.
TEST(CanvasDecoder, decoded_records_encode_to_the_same_bytes_with_shared_records_kept)
{
    auto const records = sample_records();
    std::string const section = encoded(records);
    auto decoded = standin::renderer::decode_canvas_section(section);
    ASSERT_FALSE(decoded.is_error()) << decoded.error().text();
    auto const& back = decoded.value();
    // Stops the test on a wrong count, since the checks below index up to record 5.
    ASSERT_EQ(back.size(), records.size());
    EXPECT_EQ(encoded(to_wire(back)), section);

    // The fields as the painter reads them: floats from their bits, defaults where absent.
    raster::CanvasRecord const defaults;
    EXPECT_EQ(back[0].matrix, defaults.matrix);
    EXPECT_EQ(back[0].line_width, 1);
    EXPECT_EQ(back[0].miter_limit, 10);
    EXPECT_EQ(back[0].colour, 0xff000000u);
    EXPECT_EQ(back[0].source, defaults.source);
    EXPECT_TRUE(back[0].smoothing);
    EXPECT_EQ(back[1].path.points.front(), 1.5f);
    EXPECT_EQ(back[1].paint_values[5], -6.25f);
    EXPECT_EQ(back[1].shadow_y, 3.5f);
    // Compares pointers, so two separate lists with equal contents would fail here.
    EXPECT_EQ(back[1].clips, back[2].clips);
    ASSERT_EQ(back[1].clips->size(), 2u);
    EXPECT_TRUE((*back[1].clips)[0].even_odd);
    EXPECT_EQ(back[2].dash_offset, -1.5f);
    EXPECT_EQ(back[3].text_shift, -25);
    EXPECT_EQ(back[3].text, "caf\xc3\xa9");
    EXPECT_EQ(back[4].destination[2], -7);
    EXPECT_FALSE(back[4].smoothing);
    EXPECT_EQ(back[4].pixels, back[5].pixels);
}

TEST(CanvasDecoder, every_cut_of_a_section_and_broken_layouts_are_refused)
{
    std::string const section = encoded(sample_records());
    // Runs from the empty section to one byte short of the whole; the full length is left out
    // because it decodes.
    for (size_t length = 0; length < section.size(); ++length) {
        EXPECT_TRUE(standin::renderer::decode_canvas_section(section.substr(0, length)).is_error()) << length;
    }
    struct Case {
        char const* name;
        std::string bytes;
    };
    // Built from a brace list so that zero bytes are kept; a plain string literal would end at its
    // first zero.
    std::string const record_head { 3, 1, 1, 0, 0, 0, 1 };
    // The name is printed when a case is wrongly accepted. The first case needs a valid section in
    // front, so that the extra byte is its sole flaw.
    Case const cases[] = {
        { "bytes after the records", section + "x" },
        { "a count past the bytes", std::string { 3, 1, char(0xFF), char(0xFF), 0, 0 } },
        { "an item section's header", std::string { 1, 1, 0, 0, 0, 0 } },
        { "a flag bit past the table", record_head + std::string { 0, 0, 0, 0, 0x40, 0, 0, 0 } },
        { "a clip list referred to before it is defined",
            record_head + std::string { 0, 0, 1, 0, 0, 0, 0, 0 } + std::string { 1, 0, 0, 0 } },
        { "a paint block with unknown parts", record_head + std::string { 4, 0, 0, 0, 0, 0, 0, 0, 1, 8 } },
    };
    for (auto const& c : cases) {
        EXPECT_TRUE(standin::renderer::decode_canvas_section(c.bytes).is_error()) << c.name;
        // The dump must refuse the same input as the decoder, not print part of it.
        EXPECT_EQ(standin::renderer::dump_canvas_section(c.bytes).is_error(), true) << c.name;
    }
}

}
