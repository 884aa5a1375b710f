#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "widget-sandbox/wire/wire_caps.h"
#include "widget-sandbox/wire/wire_records.h"

namespace widget_sandbox::wire {

// The 23-byte frame header as written on the wire.
using FrameHeaderBytes = std::array<uint8_t, 23>;

inline constexpr uint8_t incremental_frame_kind = 73;

// 64-bit FNV-1a over `bytes`.
uint64_t fnv1a_64(std::string_view bytes);

// An item section cut into units: unit 0 is the section header, unit i (from 1) item
// i - 1. Kept between frames as the previous frame's state.
struct UnitSection {
    std::string bytes;
    // 0, then the recorded item offsets; units.size() + 1 values.
    std::vector<uint32_t> boundaries;
    std::vector<uint64_t> hashes;
    // (hash, index) of units 1 onwards, sorted by hash and then by index.
    std::vector<std::pair<uint64_t, uint32_t>> by_hash;
    uint64_t frame_id { 0 };

    size_t unit_count() const { return hashes.size(); }
    std::string_view unit(size_t index) const
    {
        return std::string_view(bytes).substr(boundaries[index], boundaries[index + 1] - boundaries[index]);
    }
};

// The state kept for the difference of the next frame.
using PreviousFrame = UnitSection;

// Copies `section` out and cuts it at `offsets` (the item encoder's list, which ends at
// the section's end). The offsets must be that list for exactly this section.
UnitSection make_unit_section(std::string_view section, std::span<uint64_t const> offsets, uint64_t frame_id);

// One run of an incremental frame: a copy of old bytes, or new bytes.
struct FrameRun {
    enum class Kind : uint8_t { Literal, Copy };
    Kind kind { Kind::Literal };
    // Copy: offset into the old section. Literal: offset into the new section.
    uint32_t offset { 0 };
    uint32_t length { 0 };
};

// True when old unit `old_index` exists and has the bytes of new unit `new_index`.
bool units_equal(PreviousFrame const& old, size_t old_index, UnitSection const& next, size_t new_index);

// The cheapest runs that rebuild `next` from `old`; empty when no unit is copied.
std::vector<FrameRun> diff_units(PreviousFrame const& old, UnitSection const& next);

// Appends message 73. False (with `out` cut back) when the runs or the message break a
// cap, and the full frame must go out instead.
[[nodiscard]] bool encode_incremental_frame(std::string& out, WireCaps const& caps, std::span<FrameRun const> runs,
    std::string_view new_section, uint64_t frame_id, FrameHeaderBytes const& header, uint64_t base_frame_id,
    uint64_t rebuilt_length, WireClipList const& clip);

}

namespace widget_sandbox::wire {

// A full frame message (kind 64) as the renderer end built it, for the difference.
struct FullFrame {
    std::string_view message;
    // Where the item section lies inside `message`.
    size_t section_at { 0 };
    size_t section_length { 0 };
    // The section's offsets, when they were recorded.
    std::optional<std::span<uint64_t const>> offsets;
    uint64_t frame_id { 0 };
    FrameHeaderBytes header {};
    WireClipList const* clip { nullptr };
};

// The message to send for `frame` and the state to keep once it was sent.
struct FrameChoice {
    // Message 73 when it is strictly shorter than `frame.message`, otherwise empty (send
    // the full message).
    std::string incremental;
    std::optional<PreviousFrame> next_state;
};

// Tries the difference of `frame` against `previous` (absent: none is tried).
FrameChoice choose_frame_message(WireCaps const& caps, PreviousFrame const* previous, FullFrame const& frame);

}
