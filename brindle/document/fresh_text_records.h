#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/check.h"
#include "brindle/element/element_record.h"

// What the roads that style a page's word and space records still as made (`FreshTextMarks`)
// share: the style pass's, and the render tree build's for the runs left to it
// (`LeftTextRuns`).
namespace brindle::document {

// Starts reading, for writing, the lines of the record `text_records_ahead` records after
// `record` in their vector.
// OPTIMIZATION: the words and spaces of a run are made one after another, so that their
// records follow each other: the one that many records ahead is, nearly always, a record
// of the run that the loop comes to then. Made long before, a page's records are no longer
// in the cache when the style pass reads them, and the loop without calls waited on every
// record's lines. A prefetch never faults: past the vector, or of a record of another run,
// it costs the lines read and no more.
constexpr std::size_t text_records_ahead = 24;
[[gnu::always_inline]] inline void prefetch_records_ahead(element::ElementRecord const& record)
{
    // As an integer: the address may lie past the vector.
    auto const ahead = reinterpret_cast<std::uintptr_t>(&record) + text_records_ahead * sizeof(element::ElementRecord);
    __builtin_prefetch(reinterpret_cast<void const*>(ahead), 1);
    __builtin_prefetch(reinterpret_cast<void const*>(ahead + 64), 1);
}

// `prefetch_records_ahead` for the build's loop over a run left to it (`LeftTextRuns`), which
// comes to the records a page after they were made, none of them in the cache: 24 records
// ahead, it still waited on most records' lines (at 48 the loop took a fifth less time; 64
// and 96 were no better than 48).
constexpr std::size_t left_records_ahead = 48;
[[gnu::always_inline]] inline void prefetch_left_records_ahead(element::ElementRecord const& record)
{
    // As an integer: the address may lie past the vector.
    auto const ahead = reinterpret_cast<std::uintptr_t>(&record) + left_records_ahead * sizeof(element::ElementRecord);
    __builtin_prefetch(reinterpret_cast<void const*>(ahead), 1);
    __builtin_prefetch(reinterpret_cast<void const*>(ahead + 64), 1);
}

// Whether `record`, a collapsed space or not (`collapsed`) under a parent whose white space
// keeps line feeds or not (`keeps_line_feeds`), is a lone tab, line feed or carriage return
// that stays one: `compute_text_fields` gives it a display text of its own, or leaves a kept
// line feed unmeasured, which the loops without calls do not write.
// Collapsed, a lone byte stays one only as a kept line feed: without them, its byte is not
// read.
[[gnu::always_inline]] inline bool stays_lone_control(
    element::ElementRecord const& record, bool collapsed, bool keeps_line_feeds)
{
    if ((!collapsed || keeps_line_feeds) && record.text.size() == 1) {
        char const c = record.text[0];
        return (c == '\t' || c == '\n' || c == '\r') && (!collapsed || (c == '\n' && keeps_line_feeds));
    }
    return false;
}

// A text record's `measure_key`, `spaces_visible` and `ascii_text`, in their order at its
// tail, as four bytes.
struct TextTail {
    // Makes those fields of `record` the ones `bytes` (a `TextTail`'s) hold, by one store.
    [[gnu::always_inline]] static void write_into(element::ElementRecord& record, std::uint32_t bytes)
    {
        // The layout this takes: the compiler folds the test.
        BASE_CHECK(reinterpret_cast<char const*>(&record.spaces_visible)
                == reinterpret_cast<char const*>(&record.measure_key) + sizeof record.measure_key
            && reinterpret_cast<char const*>(&record.ascii_text)
                == reinterpret_cast<char const*>(&record.spaces_visible) + 1);
        std::memcpy(reinterpret_cast<char*>(&record.measure_key), &bytes, sizeof bytes);
    }

    std::int16_t measure_key;
    std::uint8_t spaces_visible;
    std::uint8_t ascii_text;
};
static_assert(sizeof(TextTail) == sizeof(std::uint32_t));

// Writes what the loops without calls give a fresh record past its head: a word's or an
// uncollapsed space's width (`font_size` an em of the monospace-by-count measure) and tail
// (`word_tail_bytes`, a `TextTail`'s), or a collapsed space's unmeasured key and
// `spaces_visible`; then the font both are measured in.
[[gnu::always_inline]] inline void write_fresh_text_fields(element::ElementRecord& record, bool collapsed,
    float font_size, std::uint32_t word_tail_bytes, std::uint8_t spaces_visible, std::uint64_t font)
{
    if (!collapsed) {
        // Through a signed count, as `style_plain_text_records` works it out.
        record.text_width = static_cast<float>(static_cast<std::int64_t>(record.text.size())) * font_size;
        TextTail::write_into(record, word_tail_bytes);
    } else {
        record.measure_key = -2;
        record.spaces_visible = spaces_visible;
    }
    record.measured_font = font;
}

// Whether the road of records as made (`style_fresh_text_records`) leaves `taken`, a
// collapsed space or not (`collapsed`) under a parent whose white space keeps line feeds or
// not (`keeps_line_feeds`): a lone byte that stays one, or a word not ASCII. As in
// `style_plain_text_records`.
[[gnu::always_inline]] inline bool leaves_fresh_road(
    element::ElementRecord const& taken, bool collapsed, bool keeps_line_feeds)
{
    return stays_lone_control(taken, collapsed, keeps_line_feeds) || (!collapsed && taken.ascii_text == 0);
}

}
