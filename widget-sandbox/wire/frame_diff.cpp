/*
 * Decides whether a frame can go out as a difference against the one before it. The new item
 * section is cut into units, units with equal bytes are matched to old ones, and the cheapest mix
 * of copied and literal runs is chosen and encoded. Runs refer to sections by byte offset, so the
 * old state must belong to the frame whose id is written as the base. An empty run list or a
 * refused encoding means that the full message is sent.
 */
#include "widget-sandbox/wire/frame_diff.h"

#include <algorithm>
#include <limits>

#include "base/check.h"
#include "widget-sandbox/wire/byte_writer.h"
#include "widget-sandbox/wire/section_encoder.h"

namespace widget_sandbox::wire {

// Each byte is mixed in by XOR and then a multiplication that wraps at 64 bits; empty input gives
// the starting value. Iterating as unsigned char keeps bytes above 0x7F from being sign-extended.
uint64_t fnv1a_64(std::string_view bytes)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// For two items of 33 bytes after a 6-byte header the offsets are 6, 39, 72. The boundaries become
// 0, 6, 39, 72, which makes three units.
UnitSection make_unit_section(std::string_view section, std::span<uint64_t const> offsets, uint64_t frame_id)
{
    UnitSection s;
    s.bytes.assign(section);
    s.frame_id = frame_id;
    s.boundaries.reserve(offsets.size() + 1);
    s.boundaries.push_back(0);
    for (auto o : offsets) {
        // Ascending boundaries inside the section are what lets unit() subtract neighbours without
        // wrapping.
        BASE_CHECK(o <= section.size() && o >= s.boundaries.back());
        s.boundaries.push_back(uint32_t(o));
    }
    size_t const units = s.boundaries.size() - 1;
    s.hashes.resize(units);
    s.by_hash.reserve(units ? units - 1 : 0);
    for (size_t i = 0; i < units; ++i) {
        s.hashes[i] = fnv1a_64(s.unit(i));
        // The header stays out of the table, so an item can never match it.
        if (i > 0) {
            s.by_hash.emplace_back(s.hashes[i], uint32_t(i));
        }
    }
    // match_units searches this table by bisection, and the index as second key makes it try
    // earlier old units first.
    std::sort(s.by_hash.begin(), s.by_hash.end());
    return s;
}

// The old index may lie one past the end, as it does when the previous match was the last old
// unit. The new index must be valid.
bool units_equal(PreviousFrame const& old, size_t old_index, UnitSection const& next, size_t new_index)
{
    if (old_index >= old.unit_count()) {
        return false;
    }
    return old.unit(old_index) == next.unit(new_index);
}

namespace {

constexpr uint32_t no_match = std::numeric_limits<uint32_t>::max();
// Marks a copy ending that cannot be reached. Real costs lie far below it, so they win any
// comparison with it.
constexpr uint64_t no_cost = std::numeric_limits<uint64_t>::max() / 4;

// Old unit matched by each new unit, or `no_match`.
std::vector<uint32_t> match_units(PreviousFrame const& old, UnitSection const& next)
{
    size_t const count = next.unit_count();
    std::vector<uint32_t> match(count, no_match);
    // Matched bytes may add up to at most the old section's length, which limits how often a
    // repeated item can be copied.
    uint64_t budget = old.bytes.size();
    for (size_t m = 0; m < count; ++m) {
        uint64_t const length = next.unit(m).size();
        // Longer than what is left of the budget: stays new.
        if (length > budget) {
            continue;
        }
        uint32_t found = no_match;
        if (m == 0) {
            // The section header against the old one.
            if (units_equal(old, 0, next, 0)) {
                found = 0;
            }
        } else {
            // The old unit after the previous match, then up to four by hash.
            if (match[m - 1] != no_match && units_equal(old, size_t(match[m - 1]) + 1, next, m)) {
                // The direct successor comes first because it extends the current copy run at no
                // extra cost.
                found = match[m - 1] + 1;
            } else {
                uint64_t const hash = next.hashes[m];
                auto it = std::lower_bound(old.by_hash.begin(), old.by_hash.end(), std::pair { hash, uint32_t(0) });
                // At most four candidates are compared, which bounds the work when many old units
                // share a hash. The bytes decide, so a collision cannot yield a wrong match.
                for (int tried = 0; tried < 4 && it != old.by_hash.end() && it->first == hash; ++tried, ++it) {
                    if (units_equal(old, it->second, next, m)) {
                        found = it->second;
                        break;
                    }
                }
            }
        }
        // A match spends its length.
        if (found != no_match) {
            match[m] = found;
            budget -= length;
        }
    }
    return match;
}

// How the cheapest encoding ending in a given state reached it.
enum class Step : uint8_t { ContinueLiteral, LiteralAfterCopy, ContinueCopy, CopyAfterLiteral, CopyAfterCopy, Start };

}

// Works unit by unit with the encoded sizes: a literal run costs 5 bytes plus its content, a copy
// run 9. After a changed 6-byte header (cost 11), a matched item of 33 bytes makes 44 as literal
// but 20 as copy. An item of 9 bytes makes 20 either way, and the tie goes to the literal.
std::vector<FrameRun> diff_units(PreviousFrame const& old, UnitSection const& next)
{
    size_t const count = next.unit_count();
    if (count == 0) {
        return {};
    }
    auto const match = match_units(old, next);

    // Two running costs: ending in a literal run, ending in a copy run.
    std::vector<Step> literal_step(count);
    std::vector<Step> copy_step(count);
    uint64_t literal = 5 + next.unit(0).size();
    uint64_t copy = match[0] != no_match ? 9 : no_cost;
    literal_step[0] = Step::Start;
    copy_step[0] = Step::Start;
    for (size_t m = 1; m < count; ++m) {
        uint64_t const n = next.unit(m).size();
        uint64_t next_literal = literal + n;
        literal_step[m] = Step::ContinueLiteral;
        if (copy != no_cost && copy + n + 5 < next_literal) {
            next_literal = copy + n + 5;
            literal_step[m] = Step::LiteralAfterCopy;
        }
        uint64_t next_copy = no_cost;
        if (match[m] != no_match) {
            // Neighbouring old units are adjacent bytes, so the open copy run just grows.
            if (copy != no_cost && match[m - 1] != no_match && match[m] == match[m - 1] + 1) {
                next_copy = copy;
                copy_step[m] = Step::ContinueCopy;
            }
            if (literal + 9 < next_copy) {
                next_copy = literal + 9;
                copy_step[m] = Step::CopyAfterLiteral;
            }
            // Needed when the old position jumps or repeats, as with swapped items.
            if (copy != no_cost && copy + 9 < next_copy) {
                next_copy = copy + 9;
                copy_step[m] = Step::CopyAfterCopy;
            }
        }
        // Both costs are replaced together, because each next cost is computed from both previous
        // ones.
        literal = next_literal;
        copy = next_copy;
    }

    // Walk back from the cheaper ending (the copy only when strictly cheaper).
    std::vector<bool> is_copy(count);
    std::vector<bool> opens(count);
    bool in_copy = copy < literal;
    for (size_t m = count; m-- > 0;) {
        is_copy[m] = in_copy;
        // The step stored for unit m tells which state unit m - 1 ended in, so in_copy changes
        // only after is_copy[m] is set.
        Step const step = in_copy ? copy_step[m] : literal_step[m];
        switch (step) {
        case Step::Start:
            opens[m] = true;
            break;
        case Step::ContinueLiteral:
            break;
        case Step::LiteralAfterCopy:
            opens[m] = true;
            in_copy = true;
            break;
        case Step::ContinueCopy:
            break;
        case Step::CopyAfterLiteral:
            opens[m] = true;
            in_copy = false;
            break;
        case Step::CopyAfterCopy:
            opens[m] = true;
            break;
        }
    }
    if (std::find(is_copy.begin(), is_copy.end(), true) == is_copy.end()) {
        return {};
    }

    std::vector<FrameRun> runs;
    for (size_t m = 0; m < count; ++m) {
        uint32_t const length = uint32_t(next.unit(m).size());
        if (opens[m]) {
            FrameRun run;
            run.kind = is_copy[m] ? FrameRun::Kind::Copy : FrameRun::Kind::Literal;
            run.offset = is_copy[m] ? old.boundaries[match[m]] : next.boundaries[m];
            runs.push_back(run);
        }
        // Both chains begin with Step::Start, so the first unit has opened a run before this line
        // is reached.
        runs.back().length += length;
    }
    return runs;
}

// Every refusal cuts the output back to its length on entry, so bytes already there survive. The
// rebuilt length is written as given and not compared with the runs; the caller must pass the sum
// of their lengths.
bool encode_incremental_frame(std::string& out, WireCaps const& caps, std::span<FrameRun const> runs,
    std::string_view new_section, uint64_t frame_id, FrameHeaderBytes const& header, uint64_t base_frame_id,
    uint64_t rebuilt_length, WireClipList const& clip)
{
    size_t const start = out.size();
    auto refuse = [&] {
        out.resize(start);
        return false;
    };
    // A run covers at least one unit, and there is one unit per item plus the header.
    if (runs.empty() || runs.size() > caps.max_items + 1) {
        return refuse();
    }
    uint64_t copied = 0;
    for (auto const& run : runs) {
        if (run.kind == FrameRun::Kind::Literal) {
            // The sum is taken in 64 bits, since offset plus length could wrap in 32.
            if (run.length > caps.offsets_budget || uint64_t(run.offset) + run.length > new_section.size()) {
                return refuse();
            }
        } else {
            if (run.length == 0 || uint64_t(run.offset) + run.length > caps.offsets_budget) {
                return refuse();
            }
            copied += run.length;
        }
    }
    if (copied > caps.offsets_budget || rebuilt_length > caps.offsets_budget || !within_cap(rebuilt_length, ~0u)) {
        return refuse();
    }

    ByteWriter w(out);
    w.u8(incremental_frame_kind);
    w.u8(1);
    w.u64(frame_id);
    w.bytes(std::string_view(reinterpret_cast<char const*>(header.data()), header.size()));
    // Follows 1 + 1 + 8 + 23 bytes, so it lies at offset 33 of the message.
    w.u64(base_frame_id);
    w.u32(uint32_t(rebuilt_length));
    w.u32(uint32_t(runs.size()));
    for (auto const& run : runs) {
        if (run.kind == FrameRun::Kind::Literal) {
            w.u8(1);
            w.u32(run.length);
            w.bytes(new_section.substr(run.offset, run.length));
        } else {
            w.u8(0);
            w.u32(run.offset);
            w.u32(run.length);
        }
        // Checked after each run, so an oversized message stops growing at most one run past the
        // cap.
        if (w.size() - start > caps.max_message || w.size() - start > caps.max_frame) {
            return refuse();
        }
    }
    size_t const clip_length_at = w.reserve_u32();
    if (!encode_clip_rects(out, caps.max_rects, clip)) {
        return refuse();
    }
    // The 4 subtracted bytes are the length word itself, which is filled in only now that the size
    // is known.
    uint64_t const clip_length = w.size() - clip_length_at - 4;
    w.patch_u32(clip_length_at, uint32_t(clip_length));
    uint64_t const message = w.size() - start;
    // The full frame it stands for must itself have been sendable.
    uint64_t const full = rebuilt_length + clip_length + 42;
    // A full message is 42 bytes plus both sections: 1000 item bytes and 3 clip bytes make 1045,
    // even if the difference takes only 65.
    if (message > caps.max_frame || message > caps.max_message || full > caps.max_frame || full > caps.max_message) {
        return refuse();
    }
    return true;
}

}

namespace widget_sandbox::wire {

FrameChoice choose_frame_message(WireCaps const& caps, PreviousFrame const* previous, FullFrame const& frame)
{
    FrameChoice choice;
    // Without offsets the section cannot be cut, so there is neither a difference nor a state for
    // the next frame.
    if (!frame.offsets) {
        return choice;
    }
    auto const section = frame.message.substr(frame.section_at, frame.section_length);
    UnitSection next = make_unit_section(section, *frame.offsets, frame.frame_id);
    if (previous) {
        auto const runs = diff_units(*previous, next);
        if (!runs.empty()) {
            static WireClipList const no_clip;
            std::string message;
            bool const built = encode_incremental_frame(message, caps, runs, section, frame.frame_id, frame.header,
                previous->frame_id, section.size(), frame.clip ? *frame.clip : no_clip);
            // At equal length the full message wins.
            if (built && message.size() < frame.message.size()) {
                choice.incremental = std::move(message);
            }
        }
    }
    // The state describes this whole frame, whichever of the two messages is chosen.
    choice.next_state = std::move(next);
    return choice;
}

}
