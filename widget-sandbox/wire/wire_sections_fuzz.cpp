// Records built from the input go through the item encoder twice (two frames); every
// success must give a consistent offset list, and the difference of the second section
// against the first must rebuild the second byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/check.h"
#include "widget-sandbox/wire/frame_diff.h"
#include "widget-sandbox/wire/section_encoder.h"

using namespace widget_sandbox::wire;

namespace {

// A byte stream over the fuzz input that yields zeros once the data runs out. Both frames are read
// from one instance, so the second continues where the first stopped and is empty if nothing is
// left.
class Input {
public:
    Input(uint8_t const* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= uint32_t(byte()) << (8 * i);
        }
        return v;
    }
    // Copies the bits unchanged, so any float can occur, NaN included.
    float f32()
    {
        uint32_t const bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    uint8_t const* m_data;
    size_t m_size;
    size_t m_at { 0 };
};

// Builds up to 23 items, ending early when the input does. `styles` must not be empty, as its size
// is used as a divisor.
std::vector<WireItem> read_items(Input& in, std::vector<std::shared_ptr<WireStyle const>> const& styles)
{
    std::vector<WireItem> items;
    size_t const count = in.byte() % 24;
    for (size_t i = 0; i < count && !in.empty(); ++i) {
        WireItem item;
        item.kind = in.byte();
        uint8_t const which = in.byte();
        // Each bit of `which` turns on one member: 5, for example, sets the colour and the payload
        // and leaves the rest at their defaults.
        if (which & 1) {
            item.colour = in.u32();
        }
        if (which & 2) {
            item.values8_15[in.byte() % 8] = in.u32();
        }
        if (which & 4) {
            item.payload.assign(in.byte() % 12, char(in.byte()));
        }
        if (which & 8) {
            item.pairs.resize(in.byte() % 6, WirePair { in.f32(), in.u32() });
        }
        if (which & 16) {
            item.style = styles[in.byte() % styles.size()];
        }
        if (which & 32) {
            item.matrix.e = in.f32();
        }
        if (which & 64) {
            item.float19 = in.f32();
        }
        if (which & 128) {
            item.key = in.u32();
        }
        items.push_back(std::move(item));
    }
    return items;
}

// For two items, offsets of 6, 11 and 20 are valid in a 20-byte section: one start per item, then
// the section's end. With no items the single entry is both first and last, so the section must be
// 6 bytes long.
void check_offsets(std::string const& section, std::vector<uint64_t> const& offsets, size_t count)
{
    // An empty list means that no offsets were recorded, which is allowed for a section over the
    // budget.
    if (offsets.empty()) {
        return;
    }
    BASE_CHECK(offsets.size() == count + 1);
    BASE_CHECK(offsets.front() == 6);
    BASE_CHECK(offsets.back() == section.size());
    for (size_t i = 1; i < offsets.size(); ++i) {
        BASE_CHECK(offsets[i] >= offsets[i - 1] + 5);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Input in(data, size);
    WireCaps caps = glue_caps;
    caps.max_items = 1 + in.byte() % 20;
    caps.max_pairs = in.byte() % 5;
    caps.max_item_bytes = in.byte() % 10;
    // Ranges from 6 to 516, so some sections fit the budget and others exceed it.
    caps.offsets_budget = 6 + in.byte() * 2;
    std::vector<std::shared_ptr<WireStyle const>> styles;
    for (int i = 0; i < 3; ++i) {
        auto style = std::make_shared<WireStyle>();
        style->text.assign(in.byte() % 4, 's');
        style->colour2 = in.u32();
        styles.push_back(style);
    }

    std::optional<PreviousFrame> previous;
    for (uint64_t frame = 1; frame <= 2; ++frame) {
        auto const items = read_items(in, styles);
        std::string section;
        std::vector<uint64_t> offsets;
        if (!encode_items(section, caps, items, &offsets, caps.offsets_budget)) {
            return 0;
        }
        check_offsets(section, offsets, items.size());
        // Without offsets the section cannot be split into units, so it cannot serve as a base for
        // the next frame either.
        if (offsets.empty()) {
            previous.reset();
            continue;
        }
        auto next = make_unit_section(section, offsets, frame);
        if (previous) {
            auto const runs = diff_units(*previous, next);
            std::string rebuilt;
            for (auto const& run : runs) {
                // Copy runs take their bytes from the previous section, all other runs from the
                // new one.
                auto const& from = run.kind == FrameRun::Kind::Copy ? previous->bytes : next.bytes;
                // Must come before the append, which would silently shorten a run that reaches
                // past the end. The sum is widened to 64 bits so that it does not wrap at 32.
                BASE_CHECK(uint64_t(run.offset) + run.length <= from.size());
                rebuilt.append(from, run.offset, run.length);
            }
            // An empty run list is accepted without a comparison; any other must rebuild the whole
            // section.
            BASE_CHECK(runs.empty() || rebuilt == section);
        }
        // Moved only after the rebuild, which still reads both sections.
        previous = std::move(next);
    }
    return 0;
}
