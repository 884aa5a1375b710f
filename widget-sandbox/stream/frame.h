#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace widget_sandbox::stream {

// A decoded frame. Its strings are views into the reader's buffer: they stay valid only
// until the next read on that reader, so a caller that keeps one copies it.
struct Frame {
    // The kind's byte strings in signature order; the slots after the last are empty.
    std::array<std::string_view, 6> strings {};
    // The kind's doubles in signature order; the ones after the last are 0.
    std::array<double, 11> floats {};
    // The kind's one `i` field, 0 when it has none.
    int64_t integer { 0 };
    uint32_t runtime_id { 0 };
    uint8_t kind { 0 };
    // The kind's one `b` field, false when it has none.
    bool flag { false };
};

}
