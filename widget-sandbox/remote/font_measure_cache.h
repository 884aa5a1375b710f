#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace widget_sandbox::remote {

// One CSS font text as the messenger measured it: the parsed font and the answer.
struct MeasuredFont {
    std::string family;
    float size { 0 };
    int32_t weight { 400 };
    uint8_t style { 0 };
    // The answer's seven 32-bit values: ascent, descent, three passed through unchanged,
    // em ascent and em descent.
    std::array<float, 7> metrics {};
    // The messenger's font id; 0 while the text is not measured yet.
    uint32_t font_id { 0 };
};

// The canvas fonts a widget measures through the messenger, shared by the glue's renderer
// channel and the renderer's font metrics provider: at most `max_entries` font texts, two
// budgets (new texts parsed, requests made), the texts the messenger had no font for, and
// whether the one exhaustion report went. Every member is guarded by `lock`; a measurement
// holds it across its request to the messenger.
struct FontMeasureCache {
    static constexpr std::size_t max_entries = 64;
    static constexpr int32_t full_budget = 64;

    // The messenger's canvas refill: both budgets full again and the texts without a font
    // forgotten. The cached answers stay (the messenger's fonts stay open) and so does the
    // report. Takes `lock`.
    void refill();

    std::mutex lock;
    std::unordered_map<std::string, MeasuredFont> entries;
    std::unordered_set<std::string> failed;
    // Font ids no cached answer names any more, for the next font trim.
    std::vector<uint32_t> dropped;
    int32_t parse_budget { full_budget };
    int32_t call_budget { full_budget };
    bool reported { false };
};

}
