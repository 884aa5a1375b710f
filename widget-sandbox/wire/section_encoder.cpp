/*
 * Serialises items, clip rectangles and canvas records into sections appended to a caller's
 * string. Items, styles and canvas records reserve a flag word, append the fields that differ from
 * their defaults, and patch the word once the set of present fields is known. Records held by
 * pointer go through an intern table that lives for one section, so a repeat costs four bytes. A
 * broken cap makes a writer return false, and that result travels up to the encode function
 * without undoing what was already appended.
 */
#include "widget-sandbox/wire/section_encoder.h"

#include <bit>

#include <absl/container/flat_hash_map.h>

#include "widget-sandbox/wire/byte_writer.h"

namespace widget_sandbox::wire {

namespace {

// Defaults are compared on the bit pattern, so -0.0 in place of 0 is written.
bool same_bits(float value, float default_value)
{
    return std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(default_value);
}

bool is_identity(WireMatrix const& m)
{
    // One differing bit fails the whole test, so a matrix with b = -0.0 counts as non-identity and
    // all six of its floats are written.
    return same_bits(m.a, 1) && same_bits(m.b, 0) && same_bits(m.c, 0) && same_bits(m.d, 1) && same_bits(m.e, 0)
        && same_bits(m.f, 0);
}

template<typename Array> bool all_zero(Array const& values)
{
    for (auto v : values) {
        if (v != 0) {
            return false;
        }
    }
    return true;
}

// Collects a record's flag bits and writes its present fields in order.
template<typename Word> class Fields {
public:
    // The caller reserves the flag word before the first field call and patches it with bits()
    // after the last one. Each call appends at once, so the order of calls is the order of bytes.
    explicit Fields(ByteWriter& w)
        : m_w(w)
    {
    }

    Word bits() const { return m_bits; }
    // The cast widens the 1 before the shift. With Fields<uint64_t>, bit 34 would be out of range
    // for a plain int.
    void set(unsigned bit) { m_bits |= Word(1) << bit; }

    void flag(unsigned bit, bool value)
    {
        if (value) {
            set(bit);
        }
    }
    void u32(unsigned bit, uint32_t value, uint32_t default_value = 0)
    {
        if (value != default_value) {
            set(bit);
            m_w.u32(value);
        }
    }
    void f32(unsigned bit, float value, float default_value)
    {
        if (!same_bits(value, default_value)) {
            set(bit);
            m_w.f32(value);
        }
    }
    // Gives each value its own bit and its own default test. With first_bit 8 and values[1] = 7 as
    // the sole non-zero value, bit 9 is set and four bytes are written.
    template<size_t N> void u32_each(unsigned first_bit, std::array<uint32_t, N> const& values)
    {
        for (size_t i = 0; i < N; ++i) {
            u32(first_bit + unsigned(i), values[i]);
        }
    }
    // One bit covers the whole array, unlike u32_each: { 0, 0, 0, -1 } sets the bit and writes all
    // four values, zeros included.
    template<size_t N> void i32_block(unsigned bit, std::array<int32_t, N> const& values)
    {
        if (!all_zero(values)) {
            set(bit);
            for (auto v : values) {
                m_w.i32(v);
            }
        }
    }
    void matrix(unsigned bit, WireMatrix const& m)
    {
        if (!is_identity(m)) {
            set(bit);
            for (float v : { m.a, m.b, m.c, m.d, m.e, m.f }) {
                m_w.f32(v);
            }
        }
    }
    // An empty string sets no bit and writes no length. The cap is tested before the bit is set
    // and before the size is narrowed to 32 bits, so a refusal appends nothing here.
    [[nodiscard]] bool bytes(unsigned bit, std::string const& value, uint64_t cap)
    {
        if (value.empty()) {
            return true;
        }
        if (!within_cap(value.size(), cap)) {
            return false;
        }
        set(bit);
        m_w.u32(uint32_t(value.size()));
        m_w.bytes(value);
        return true;
    }
    [[nodiscard]] bool u32_list(unsigned bit, std::vector<uint32_t> const& values, uint64_t cap)
    {
        if (values.empty()) {
            return true;
        }
        if (!within_cap(values.size(), cap)) {
            return false;
        }
        set(bit);
        write_u32_list(values);
        return true;
    }
    // The bit is set before write_pairs tests the cap. That does no harm because the callers give
    // up on false and never patch their flag word.
    [[nodiscard]] bool pairs(unsigned bit, std::vector<WirePair> const& values, uint64_t cap)
    {
        if (values.empty()) {
            return true;
        }
        set(bit);
        // write_pairs puts its own ByteWriter on the same string, so the pairs land right after
        // the fields written so far.
        return write_pairs(m_w.buffer(), values, cap);
    }

    // Neither sets a bit nor tests a cap; u32_list does both before calling it.
    void write_u32_list(std::vector<uint32_t> const& values)
    {
        m_w.u32(uint32_t(values.size()));
        for (auto v : values) {
            m_w.u32(v);
        }
    }

private:
    ByteWriter& m_w;
    Word m_bits { 0 };
};

// Identifiers of shared records within one section, keyed by the record's identity.
class InternTable {
public:
    // The identifier of `record` when it was defined earlier in this section; otherwise
    // gives it the next identifier and answers 0 (the caller writes its definition).
    uint32_t find_or_add(void const* record)
    {
        // The size is read before the insertion, so identifiers run 1, 2, 3 and 0 stays free to
        // announce a definition. The identifier is taken before the definition is written; should
        // that writing fail, the whole section fails with it.
        auto [it, inserted] = m_ids.try_emplace(record, uint32_t(m_ids.size() + 1));
        return inserted ? 0 : it->second;
    }

private:
    // The key is the address, so two records with equal contents get two identifiers. Records must
    // stay alive until the section is finished, or a new one at a reused address would pass for
    // the old.
    absl::flat_hash_map<void const*, uint32_t> m_ids;
};

// Writes a style's body, without the reference in front of it. The body has its own flag word,
// separate from that of the item around it, and bits rise in the order the fields are written.
bool write_style(ByteWriter& w, WireCaps const& caps, WireStyle const& s)
{
    // This is an offset and not a pointer, so it stays valid when later appends make the string
    // reallocate.
    size_t const flag_at = w.reserve_u32();
    Fields<uint32_t> f(w);
    if (!f.bytes(0, s.text, caps.max_text_bytes) || !f.u32_list(1, s.list1, caps.max_u32_list)) {
        return false;
    }
    f.flag(2, s.flag2);
    f.flag(3, s.flag3);
    // The default is not zero: a colour of 0 is written, while 0xFF000000 is left out.
    f.u32(4, s.colour1, 0xFF000000);
    f.u32_each(5, s.values5_12);
    if (!f.pairs(13, s.pairs1, caps.max_pairs)) {
        return false;
    }
    f.flag(14, s.flag14);
    f.u32(15, s.colour2, 0xFF000000);
    f.f32(16, s.float16, 1.0f);
    f.u32_each(17, s.values17_18);
    f.f32(19, s.float19, 4.0f);
    if (!f.u32_list(20, s.list2, caps.max_u32_list)) {
        return false;
    }
    f.u32_each(21, s.values21_22);
    // Done by hand because i32_block takes signed arrays. The rule is the same: one non-zero value
    // writes the whole block under bit 23.
    if (!all_zero(s.block)) {
        f.set(23);
        for (auto v : s.block) {
            w.u32(v);
        }
    }
    if (!f.pairs(24, s.pairs2, caps.max_pairs)) {
        return false;
    }
    w.patch_u32(flag_at, f.bits());
    return true;
}

// Entries have no flag word and no defaults. Each takes 17 bytes: one for the tag and four for
// each of the other four fields.
bool write_entry_list(ByteWriter& w, WireCaps const& caps, WireEntryList const& list)
{
    if (!within_cap(list.entries.size(), caps.max_entries)) {
        return false;
    }
    w.u32(uint32_t(list.entries.size()));
    for (auto const& e : list.entries) {
        w.u8(e.tag);
        w.f32(e.a);
        w.f32(e.b);
        w.u32(e.c);
        w.u32(e.d);
    }
    return true;
}

// A reference to a shared record: its identifier, or 0 and its definition.
template<typename Record, typename Define>
bool write_shared(ByteWriter& w, InternTable& table, Record const& record, Define define)
{
    // The first use of a record writes 0 and then runs `define`; a later use writes, say, 1 and
    // stops there, which counts as success.
    uint32_t const id = table.find_or_add(&record);
    w.u32(id);
    return id != 0 || define(record);
}

// Writes the kind byte, the flag word and then the present fields. The two tables come from
// encode_items, so a style defined by one item can be referenced by the next.
bool write_item(ByteWriter& w, WireCaps const& caps, WireItem const& item, InternTable& styles, InternTable& lists)
{
    w.u8(item.kind);
    size_t const flag_at = w.reserve_u32();
    Fields<uint32_t> f(w);
    f.i32_block(0, item.rect_a);
    f.i32_block(1, item.rect_pair);
    f.i32_block(2, item.rect_b);
    f.flag(3, item.flag3);
    f.u32(4, item.colour, 0xFF000000);
    f.u32(5, item.value5);
    f.u32(6, item.value6);
    if (!f.bytes(7, item.payload, caps.max_item_bytes)) {
        return false;
    }
    f.u32_each(8, item.values8_15);
    if (!f.pairs(16, item.pairs, caps.max_pairs)) {
        return false;
    }
    // A null pointer leaves the bit clear and writes nothing. Absence needs the bit, since a
    // reference of 0 already means that a definition follows.
    if (item.style) {
        f.set(17);
        if (!write_shared(w, styles, *item.style, [&](WireStyle const& s) { return write_style(w, caps, s); })) {
            return false;
        }
    }
    if (item.entry_list) {
        f.set(18);
        if (!write_shared(
                w, lists, *item.entry_list, [&](WireEntryList const& l) { return write_entry_list(w, caps, l); })) {
            return false;
        }
    }
    f.f32(19, item.float19, 1.0f);
    f.matrix(20, item.matrix);
    f.flag(21, item.flag21);
    f.flag(22, item.flag22);
    if (item.key != 0) {
        f.set(23);
        w.u64(item.key);
    }
    // Patched last, because the fields above decide their bits while they are being written. A
    // failed item returns earlier and keeps its word unpatched.
    w.patch_u32(flag_at, f.bits());
    return true;
}

// The offset list of one item section.
class OffsetRecorder {
public:
    // `offsets` may be null, which turns recording off. Otherwise old contents are dropped at
    // once, so the list is empty even if the section fails before its first item.
    OffsetRecorder(std::vector<uint64_t>* offsets, uint64_t budget, size_t section_start)
        : m_offsets(offsets)
        , m_budget(budget)
        , m_start(section_start)
    {
        if (m_offsets) {
            m_offsets->clear();
        }
    }

    void mark(size_t position)
    {
        if (!m_offsets) {
            return;
        }
        // Measured from the section's start, so bytes already in the string before it do not
        // count.
        uint64_t const length = position - m_start;
        // A length equal to the budget is kept: a 25-byte section fits a budget of 25, but with 24
        // its final mark empties the list.
        if (length > m_budget) {
            // Emptied, not truncated: a partial list would describe only part of the section.
            std::vector<uint64_t>().swap(*m_offsets);
            // Makes later marks return early. Positions only grow within a section, so none of
            // them could come back under the budget.
            m_offsets = nullptr;
            return;
        }
        m_offsets->push_back(length);
    }

private:
    std::vector<uint64_t>* m_offsets;
    uint64_t const m_budget;
    size_t const m_start;
};

// Each entry is a text, a list and one byte, with empty texts and lists written as zero lengths
// because there are no flags to skip them.
bool write_canvas_group(ByteWriter& w, WireCaps const& caps, WireCanvasGroup const& group)
{
    if (!within_cap(group.entries.size(), caps.max_group_entries)) {
        return false;
    }
    w.u32(uint32_t(group.entries.size()));
    for (auto const& e : group.entries) {
        if (!write_text_and_list(w.buffer(), e.payload, caps.max_text_bytes, caps.max_u32_list)) {
            return false;
        }
        w.u8(e.byte);
    }
    return true;
}

bool write_canvas_blob(ByteWriter& w, WireCaps const& caps, WireCanvasBlob const& blob)
{
    if (!within_cap(blob.bytes.size(), caps.max_blob_bytes)) {
        return false;
    }
    w.u32(uint32_t(blob.bytes.size()));
    w.bytes(blob.bytes);
    return true;
}

// Must test the same fields against the same defaults as write_paint. A field added there but not
// here would be lost whenever the others are at their defaults.
bool paint_is_default(WirePaint const& p)
{
    return p.paint == 0 && p.colour == 0xFF000000 && all_zero(p.values) && p.pairs.empty();
}

// Writes the paint byte, a byte of sub-flags and then the present parts. Paint 0 with colour 0 and
// nothing else gives 0, 1, 0, 0, 0, 0.
bool write_paint(ByteWriter& w, WireCaps const& caps, WirePaint const& p)
{
    w.u8(p.paint);
    size_t const sub_at = w.size();
    // Placeholder for the sub-flags, overwritten at sub_at once the parts below have been written.
    w.u8(0);
    uint8_t sub = 0;
    if (p.colour != 0xFF000000) {
        sub |= 1;
        w.u32(p.colour);
    }
    if (!all_zero(p.values)) {
        sub |= 2;
        for (auto v : p.values) {
            w.i32(v);
        }
    }
    if (!p.pairs.empty()) {
        sub |= 4;
        if (!write_pairs(w.buffer(), p.pairs, caps.max_pairs)) {
            return false;
        }
    }
    w.buffer()[sub_at] = char(sub);
    return true;
}

// Works like write_item, but with a 64-bit flag word because the bits go up to 37. Groups and
// blobs are numbered in separate tables, so both can have an identifier 1.
bool write_canvas_record(
    ByteWriter& w, WireCaps const& caps, WireCanvasRecord const& r, InternTable& groups, InternTable& blobs)
{
    w.u8(r.kind);
    size_t const flag_at = w.reserve_u64();
    Fields<uint64_t> f(w);
    // One bit covers both halves: if either the text or the list has content, both are written,
    // the empty one with length 0.
    if (!r.payload0.text.empty() || !r.payload0.list.empty()) {
        f.set(0);
        if (!write_text_and_list(w.buffer(), r.payload0, caps.max_text_bytes, caps.max_u32_list)) {
            return false;
        }
    }
    f.flag(1, r.flag1);
    if (!paint_is_default(r.paint)) {
        f.set(2);
        if (!write_paint(w, caps, r.paint)) {
            return false;
        }
    }
    f.matrix(3, r.matrix);
    f.f32(4, r.float4, 1.0f);
    f.u32_each(5, r.values5_6);
    f.f32(7, r.float7, 10.0f);
    if (!f.u32_list(8, r.list8, caps.max_u32_list)) {
        return false;
    }
    f.u32(9, r.value9);
    f.f32(10, r.float10, 1.0f);
    if (r.byte11 != 0) {
        f.set(11);
        w.u8(r.byte11);
    }
    f.u32_each(12, r.values12_15);
    if (r.group) {
        f.set(16);
        if (!write_shared(
                w, groups, *r.group, [&](WireCanvasGroup const& g) { return write_canvas_group(w, caps, g); })) {
            return false;
        }
    }
    f.u32(17, r.value17);
    if (!f.bytes(18, r.payload, caps.max_item_bytes)) {
        return false;
    }
    f.u32_each(19, r.values19_20);
    f.f32(21, r.float21, 1.0f);
    f.u32(22, r.value22);
    f.flag(23, r.flag23);
    f.u32_each(24, r.values24_27);
    // With a default of -1, a value of 0 is written here and not skipped.
    f.f32(28, r.float28, -1.0f);
    f.f32(29, r.float29, -1.0f);
    f.u32_each(30, r.values30_33);
    // Stored negated: the bit is set when own_flag is false, so a record with own_flag true adds
    // nothing to the flag word.
    f.flag(34, !r.own_flag);
    if (r.blob) {
        f.set(35);
        if (!write_shared(w, blobs, *r.blob, [&](WireCanvasBlob const& b) { return write_canvas_blob(w, caps, b); })) {
            return false;
        }
    }
    f.u32_each(36, r.values36_37);
    w.patch_u64(flag_at, f.bits());
    return true;
}

}

bool write_pairs(std::string& out, std::span<WirePair const> pairs, uint64_t cap)
{
    // Tested before the count is appended, so a refusal leaves `out` as it was. An empty span
    // still writes a count of 0; Fields::pairs skips empty lists before it gets here.
    if (!within_cap(pairs.size(), cap)) {
        return false;
    }
    ByteWriter w(out);
    w.u32(uint32_t(pairs.size()));
    for (auto const& p : pairs) {
        w.f32(p.value);
        w.u32(p.word);
    }
    return true;
}

bool write_text_and_list(std::string& out, WireTextAndList const& payload, uint64_t text_cap, uint64_t list_cap)
{
    // Both caps are tested before the first byte, so a list that is too long does not leave its
    // text behind in `out`.
    if (!within_cap(payload.text.size(), text_cap) || !within_cap(payload.list.size(), list_cap)) {
        return false;
    }
    ByteWriter w(out);
    w.u32(uint32_t(payload.text.size()));
    w.bytes(payload.text);
    w.u32(uint32_t(payload.list.size()));
    for (auto v : payload.list) {
        w.u32(v);
    }
    return true;
}

bool encode_items(std::string& out, WireCaps const& caps, std::span<WireItem const> items,
    std::vector<uint64_t>* offsets, uint64_t offsets_budget)
{
    ByteWriter w(out);
    // Taken before the kind byte. The header is 1 + 1 + 4 bytes, which is why the first item's
    // offset is 6.
    size_t const start = w.size();
    OffsetRecorder recorder(offsets, offsets_budget, start);
    // Section kind and version.
    w.u8(item_section_kind);
    w.u8(section_version);
    // The count.
    if (!within_cap(items.size(), caps.max_items)) {
        // The kind and version bytes are already in `out` at this point.
        return false;
    }
    w.u32(uint32_t(items.size()));
    // One interning table per kind of shared record, for this section only.
    InternTable styles;
    // The tables start empty on each call, so a section never refers to a definition in another
    // one.
    InternTable lists;
    // The items, each after its offset.
    for (auto const& item : items) {
        // Must run before the item is written, as it records where the item starts. The mark after
        // the loop adds the end, so item i spans offsets[i] to offsets[i + 1].
        recorder.mark(w.size());
        if (!write_item(w, caps, item, styles, lists)) {
            return false;
        }
    }
    // The section's end.
    recorder.mark(w.size());
    return true;
}

bool encode_clip_rects(std::string& out, uint64_t max_rects, WireClipList const& rects)
{
    ByteWriter w(out);
    w.u8(clip_section_kind);
    w.u8(section_version);
    // The presence byte keeps absent and empty apart: an absent list ends the section after 3
    // bytes, an empty one goes on with a count of 0 and takes 7.
    w.u8(rects ? 1 : 0);
    if (!rects) {
        return true;
    }
    if (!within_cap(rects->size(), max_rects)) {
        return false;
    }
    w.u32(uint32_t(rects->size()));
    for (auto const& r : *rects) {
        for (auto v : r) {
            w.i32(v);
        }
    }
    return true;
}

// Same header and interning scheme as encode_items, but no offsets are recorded.
bool encode_canvas_records(std::string& out, WireCaps const& caps, std::span<WireCanvasRecord const> records)
{
    ByteWriter w(out);
    w.u8(canvas_section_kind);
    w.u8(section_version);
    if (!within_cap(records.size(), caps.max_canvas_records)) {
        return false;
    }
    w.u32(uint32_t(records.size()));
    InternTable groups;
    InternTable blobs;
    for (auto const& record : records) {
        if (!write_canvas_record(w, caps, record, groups, blobs)) {
            return false;
        }
    }
    return true;
}

}
