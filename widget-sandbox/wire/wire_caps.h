#pragma once

#include <cstdint>

namespace widget_sandbox::wire {

// The limits every encoder and the remote client hold their counts and lengths to. A
// count or length is accepted when it is below 2^32 and not above its cap.
struct WireCaps {
    uint64_t max_items { 0 };
    uint64_t max_canvas_records { 0 };
    uint64_t max_text_bytes { 0 };
    uint64_t max_u32_list { 0 };
    uint64_t max_pairs { 0 };
    uint64_t max_entries { 0 };
    uint64_t max_group_entries { 0 };
    uint64_t max_item_bytes { 0 };
    uint64_t max_blob_bytes { 0 };
    uint64_t max_rects { 0 };
    uint64_t max_message { 0 };
    uint64_t max_request_text { 0 };
    uint64_t max_image_bytes { 0 };
    uint64_t max_event_texts { 0 };
    uint64_t max_batch_requests { 0 };
    uint64_t max_batch_text { 0 };
    uint64_t max_frame { 0 };
    // Section length up to which item offsets are recorded; also bounds the runs of an
    // incremental frame.
    uint64_t offsets_budget { 0 };
};

// The caps the helper glue gives every renderer.
inline constexpr WireCaps glue_caps {
    .max_items = 65536,
    .max_canvas_records = 8192,
    .max_text_bytes = 4194304,
    .max_u32_list = 4194304,
    .max_pairs = 65536,
    .max_entries = 4096,
    .max_group_entries = 65536,
    .max_item_bytes = 4194304,
    .max_blob_bytes = 67108864,
    .max_rects = 4096,
    .max_message = 33554432,
    .max_request_text = 4194304,
    .max_image_bytes = 8388608,
    .max_event_texts = 1024,
    .max_batch_requests = 1024,
    .max_batch_text = 65536,
    .max_frame = 8388608,
    .offsets_budget = 262144,
};

// True when `value` may be written as a u32 count or length bounded by `cap`.
constexpr bool within_cap(uint64_t value, uint64_t cap) { return value < (uint64_t(1) << 32) && value <= cap; }

}
