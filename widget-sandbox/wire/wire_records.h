#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace widget_sandbox::wire {

// The records the renderer and the canvas hand to the encoders. Every field is opaque
// here: the producer decides what it means per kind; the encoders fix only its bytes and
// leave out a field at its default.

// Four signed 32-bit values, in the order the producer holds them.
using WireRect = std::array<int32_t, 4>;

struct WirePair {
    float value { 0 };
    uint32_t word { 0 };
    bool operator==(WirePair const&) const = default;
};

// Six floats a, b, c, d, e, f; identity is (1, 0, 0, 1, 0, 0), compared bit for bit.
struct WireMatrix {
    float a { 1 }, b { 0 }, c { 0 }, d { 1 }, e { 0 }, f { 0 };
};

// A style shared by many items; interned by identity within one section.
struct WireStyle {
    std::string text;
    std::vector<uint32_t> list1;
    bool flag2 { false };
    bool flag3 { false };
    uint32_t colour1 { 0xFF000000 };
    std::array<uint32_t, 8> values5_12 {};
    std::vector<WirePair> pairs1;
    bool flag14 { false };
    uint32_t colour2 { 0xFF000000 };
    float float16 { 1.0f };
    std::array<uint32_t, 2> values17_18 {};
    float float19 { 4.0f };
    std::vector<uint32_t> list2;
    std::array<uint32_t, 2> values21_22 {};
    std::array<uint32_t, 7> block {};
    std::vector<WirePair> pairs2;
};

struct WireEntry {
    uint8_t tag { 0 };
    float a { 0 };
    float b { 0 };
    uint32_t c { 0 };
    uint32_t d { 0 };
};

// A list of entries shared by many items; interned by identity within one section.
struct WireEntryList {
    std::vector<WireEntry> entries;
};

// One display item of the compositor.
struct WireItem {
    uint8_t kind { 0 };
    WireRect rect_a {};
    std::array<int32_t, 8> rect_pair {};
    WireRect rect_b {};
    bool flag3 { false };
    uint32_t colour { 0xFF000000 };
    uint32_t value5 { 0 };
    uint32_t value6 { 0 };
    std::string payload;
    std::array<uint32_t, 8> values8_15 {};
    std::vector<WirePair> pairs;
    std::shared_ptr<WireStyle const> style;
    std::shared_ptr<WireEntryList const> entry_list;
    float float19 { 1.0f };
    WireMatrix matrix;
    bool flag21 { false };
    bool flag22 { false };
    uint64_t key { 0 };
};

// A text with a list of 32-bit values (canvas text and path payloads).
struct WireTextAndList {
    std::string text;
    std::vector<uint32_t> list;
};

// The canvas paint block; present when any part differs from its default.
struct WirePaint {
    uint8_t paint { 0 };
    uint32_t colour { 0xFF000000 };
    std::array<int32_t, 6> values {};
    std::vector<WirePair> pairs;
};

struct WireCanvasGroupEntry {
    WireTextAndList payload;
    uint8_t byte { 0 };
};

// A list shared by many canvas records; interned by identity within one message.
struct WireCanvasGroup {
    std::vector<WireCanvasGroupEntry> entries;
};

// Bytes shared by many canvas records; interned by identity within one message.
struct WireCanvasBlob {
    std::string bytes;
};

// One canvas drawing record.
struct WireCanvasRecord {
    uint8_t kind { 0 };
    WireTextAndList payload0;
    bool flag1 { false };
    WirePaint paint;
    WireMatrix matrix;
    float float4 { 1.0f };
    std::array<uint32_t, 2> values5_6 {};
    float float7 { 10.0f };
    std::vector<uint32_t> list8;
    uint32_t value9 { 0 };
    float float10 { 1.0f };
    uint8_t byte11 { 0 };
    std::array<uint32_t, 4> values12_15 {};
    std::shared_ptr<WireCanvasGroup const> group;
    uint32_t value17 { 0 };
    std::string payload;
    std::array<uint32_t, 2> values19_20 {};
    float float21 { 1.0f };
    uint32_t value22 { 0 };
    bool flag23 { false };
    std::array<uint32_t, 4> values24_27 {};
    float float28 { -1.0f };
    float float29 { -1.0f };
    std::array<uint32_t, 4> values30_33 {};
    // The record's own flag; the wire carries its negation (flag bit 34 set when false).
    bool own_flag { true };
    std::shared_ptr<WireCanvasBlob const> blob;
    std::array<uint32_t, 2> values36_37 {};
};

// A frame's clip rectangles: absent and empty differ on the wire.
using WireClipList = std::optional<std::vector<WireRect>>;

}
