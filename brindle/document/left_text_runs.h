#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/check.h"
#include "brindle/document/fresh_text_records.h"
#include "brindle/document/style_state.h"
#include "brindle/element/element_record.h"

namespace brindle::document {

// The runs of several of the page build's word and space records (`FreshTextMarks`), a
// paragraph's text, whose styles the style pass of `Document::from_html` leaves to the render
// tree build, which styles each run as it comes to it, before it reads any of its records;
// `from_html` styles the runs that the build did not come to (a subtree without items, a
// closed `details`) right after it. Each run is styled as the style pass would have styled
// it then, by the text style it found for the run's parent, which is kept here (and so is
// every style it holds).
// OPTIMIZATION: a page's records are far more than the cache holds: styled by the pass,
// every word's record was read and written there and read again by the build, a page later.
// While runs are left, nothing reads or writes their records but the build, which styles a
// run first: every other step between the two reads only their kind, which styling keeps.
// A lone record is not left: the style pass reads its kind anyway, and leaving it cost more
// than the line it spares.
// Belongs to its document's thread.
struct LeftTextRuns {
    struct Run {
        // The parent that lists the run, and the run's place in its list when it was left.
        element::ElementId parent;
        std::uint32_t at;
        // The run's records, one after another: `count` (at least two) from `first` on.
        element::ElementId first;
        std::uint32_t count;
        // Its entry in `styles`.
        std::uint32_t style;
    };
    // Makes room for the runs of records below `bound`.
    void start(std::size_t bound) { first_bits.assign(bound / 64 + 1, 0); }
    bool empty() const { return runs.empty(); }
    // Whether `id` is the first record of a run not styled yet.
    bool is_first(element::ElementId id) const
    {
        std::size_t const word = id / 64;
        return word < first_bits.size() && ((first_bits[word] >> (id % 64)) & 1) != 0;
    }
    // `first`, below the bound, starts a run.
    void mark_first(element::ElementId first)
    {
        BASE_CHECK(first / 64 < first_bits.size());
        first_bits[first / 64] |= std::uint64_t(1) << (first % 64);
    }
    void unmark_first(element::ElementId first)
    {
        BASE_CHECK(first / 64 < first_bits.size());
        first_bits[first / 64] &= ~(std::uint64_t(1) << (first % 64));
    }
    // Lets every run go, with the styles held for them.
    void clear()
    {
        first_bits = {};
        runs = {};
        styles = {};
        recent_styles = {};
        next = 0;
        unstyled = 0;
        taking = 0;
    }

    // By id, one bit a record: the first records of the runs not styled yet. A run starts
    // where its parent's list comes to a text after another child or at its start, which is
    // where the build comes to it.
    std::vector<std::uint64_t> first_bits;
    // The runs in the order they were left, which is that of their first records.
    std::vector<Run> runs;
    // Copies of the text styles the style pass found for the runs' parents; the `from` of
    // each is the build's initial text style.
    std::vector<StyleState::TextStyle> styles;
    // By a text style's stamp, the entry of `styles` last kept for it, plus one.
    std::array<std::uint32_t, 64> recent_styles {};
    // Where the build looks for the next run first: it comes to them in their order, but for
    // the runs it skips.
    std::size_t next { 0 };
    // The runs not styled yet.
    std::size_t unstyled { 0 };
    // The build's initial text style (`text_initial_style`), held by every marked record.
    element::ComputedStyle const* initial { nullptr };
    // 1 while the style pass leaves runs.
    std::uint8_t taking { 0 };
};

// A run left to the build (`LeftTextRuns`), readied for the build to style its records one
// by one as it walks them to take their items (`ready_left_text_run`): what
// `style_fresh_text_run` writes into each record it takes, and what it hands over.
// OPTIMIZATION: styled before the build's walk, each record of a paragraph's text was read
// twice; a page has a run per paragraph.
struct LeftRunStyling {
    // The run's entry in `LeftTextRuns::runs`, and its records: `count` from `first` on.
    std::size_t run { 0 };
    element::ElementId first { 0 };
    std::uint32_t count { 0 };
    // The text style of the run (its entry in `LeftTextRuns::styles`): its records hold
    // `from` and take `result`.
    StyleState::TextStyle const* style { nullptr };
    // The heads of a word and of a space, with the run's text fields, as
    // `style_fresh_text_run` makes them. They differ in their first 16 bytes alone (kind,
    // display text, width): a space's head is `space_low` and the word's last 8 bytes.
    element::ElementRecordHeadBytes word_bytes { element::ElementRecordHead {} };
    element::ElementRecordHeadBytes::Lanes space_low {};
    std::uint64_t font { 0 };
    float font_size { 0 };
    // A word's `TextTail`.
    std::uint32_t word_tail_bytes { 0 };
    std::uint8_t spaces_visible { 0 };
    bool collapses { false };
    bool keeps_line_feeds { false };
};
// What a space's head changes of a word's (`LeftRunStyling::space_low`) lies in the first 16 bytes.
static_assert(offsetof(element::ElementRecordHead, kind) < sizeof(element::ElementRecordHeadBytes::Lanes)
    && offsetof(element::ElementRecordHead, has_display_text) < sizeof(element::ElementRecordHeadBytes::Lanes)
    && offsetof(element::ElementRecordHead, text_width) + sizeof(float)
        <= sizeof(element::ElementRecordHeadBytes::Lanes));

}
