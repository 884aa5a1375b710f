// Arbitrary items through the item encoder, and arbitrary canvas records through the
// canvas-record encoder, each read back through the stand-in's own reader: either the
// encoder refuses (a cap) and the caller's cut-back leaves the buffer as it was, or the
// reader's text of the section equals the text of the records themselves. Both read the
// same input bytes, each in its own way.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/check.h"
#include "tools/standin/renderer_reader.h"
#include "widget-sandbox/wire/section_encoder.h"

using namespace widget_sandbox::wire;

namespace {

// Reads the fuzz input as a stream that never fails: past the end each byte is 0, so the builders
// below need no length checks. It holds a pointer to the data and does not own it. A copy carries
// its own position, which lets two readers start from the same bytes.
class Input {
public:
    Input(uint8_t const* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Little-endian: the bytes 01 02 00 00 give 0x201. Bytes past the end count as zero.
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= uint32_t(byte()) << (8 * i);
        }
        return v;
    }
    // Mostly defaults, sometimes a value, so that both paths are taken.
    uint32_t sparse_u32() { return byte() < 160 ? 0 : u32(); }
    // The float is taken from raw bits, so NaN, infinities and negative zero all occur. At the end
    // of input the chooser byte is 0 and the fallback is returned.
    float sparse_f32(float fallback) { return byte() < 160 ? fallback : std::bit_cast<float>(u32()); }

private:
    uint8_t const* m_data;
    size_t m_size;
    size_t m_at { 0 };
};

// Lower-case hex with no prefix and no leading zeros: 255 gives "ff", 0 gives "0". The longest
// result is 16 digits and the terminator, which fits the buffer.
std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Prints the bit pattern, not the decimal value: 1.0f gives "f3f800000" and 0.0f gives "f0".
// Negative zero and different NaNs thus keep different texts.
std::string f(float v) { return "f" + hex(std::bit_cast<uint32_t>(v)); }

// The expected text of one record, written from the records (not from the bytes).
class Expect {
public:
    // Appends one "b<bit>=<value>" part, with a space between parts, as in "b3=1 b5=2a". The
    // result is compared as one string, so callers must add fields in the order the reader prints
    // them, which is rising bit number.
    void field(unsigned bit, std::string const& value)
    {
        m_out += (m_out.empty() ? "b" : " b") + std::to_string(bit) + "=" + value;
    }
    std::string const& text() const { return m_out; }

private:
    std::string m_out;
};

// Two hex digits per byte, in quotes: "ab" gives "6162" between the quotes. The loop variable is
// unsigned so that a byte from 0x80 up is not sign-extended into eight digits, which would not fit
// `buf`.
std::string bytes_text(std::string const& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out + "\"";
}

std::string pairs_text(std::vector<WirePair> const& pairs)
{
    std::string out = "[";
    for (size_t i = 0; i < pairs.size(); ++i) {
        out += (i ? "," : "") + f(pairs[i].value) + ":" + hex(pairs[i].word);
    }
    return out + "]";
}

// Signed values come out in decimal and unsigned ones in hex, so the same 32 bits read "-1" or
// "ffffffff". The caller adds any brackets.
template<typename A> std::string ints(A const& values, bool is_signed)
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        out += (i ? "," : "") + (is_signed ? std::to_string(int32_t(values[i])) : hex(uint32_t(values[i])));
    }
    return out;
}

// Compares bits, because == would call negative zero equal to zero and a NaN unequal to itself.
// Whether a float counts as default, and is left out, depends on this.
bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Covers the style members that the entry point fills in. The others stay at their defaults and so
// have no text; filling another one there needs its field here, at its place in the bit order.
std::string style_text(WireStyle const& s)
{
    Expect e;
    if (!s.text.empty()) {
        e.field(0, bytes_text(s.text));
    }
    if (s.flag2) {
        e.field(2, "1");
    }
    if (s.colour1 != 0xFF000000) {
        e.field(4, hex(s.colour1));
    }
    for (unsigned i = 0; i < 8; ++i) {
        if (s.values5_12[i]) {
            e.field(5 + i, hex(s.values5_12[i]));
        }
    }
    if (!s.pairs1.empty()) {
        e.field(13, pairs_text(s.pairs1));
    }
    if (!same(s.float19, 4.0f)) {
        e.field(19, f(s.float19));
    }
    return "style{" + e.text() + "}";
}

// The expected line for one item, with each field left out at its default. As with styles, it
// covers what the entry point sets, so the two must change together.
std::string item_text(WireItem const& item)
{
    Expect e;
    // Presence is decided for the rectangle as a whole: four zeros count as absent, while one
    // nonzero value prints all four.
    bool const rect = item.rect_a != WireRect {};
    if (rect) {
        e.field(0, ints(item.rect_a, true));
    }
    if (item.flag3) {
        e.field(3, "1");
    }
    if (item.colour != 0xFF000000) {
        e.field(4, hex(item.colour));
    }
    if (item.value5) {
        e.field(5, hex(item.value5));
    }
    if (!item.payload.empty()) {
        e.field(7, bytes_text(item.payload));
    }
    for (unsigned i = 0; i < 8; ++i) {
        if (item.values8_15[i]) {
            e.field(8 + i, hex(item.values8_15[i]));
        }
    }
    if (!item.pairs.empty()) {
        e.field(16, pairs_text(item.pairs));
    }
    // Presence follows the pointer, not the content: a style with every member at its default
    // still prints "b17=style{}". Items that share a style each repeat its full text.
    if (item.style) {
        e.field(17, style_text(*item.style));
    }
    if (!same(item.float19, 1.0f)) {
        e.field(19, f(item.float19));
    }
    WireMatrix const& m = item.matrix;
    // One changed element brings out all six. With only b set to 2 the field reads
    // "b20=f3f800000,f40000000,f0,f0,f3f800000,f0".
    if (!same(m.a, 1) || !same(m.b, 0) || !same(m.c, 0) || !same(m.d, 1) || !same(m.e, 0) || !same(m.f, 0)) {
        e.field(20, f(m.a) + "," + f(m.b) + "," + f(m.c) + "," + f(m.d) + "," + f(m.e) + "," + f(m.f));
    }
    if (item.key) {
        e.field(23, hex(item.key));
    }
    // The separating space is added only when fields follow, so an all-default item of kind 5 is
    // exactly "item 5".
    return "item " + hex(item.kind) + (e.text().empty() ? "" : " ") + e.text();
}

std::string list_text(std::vector<uint32_t> const& list)
{
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        out += (i ? "," : "") + hex(list[i]);
    }
    return out + "]";
}

std::string text_and_list(WireTextAndList const& payload) { return bytes_text(payload.text) + list_text(payload.list); }

// Treats every array element as a field of its own and skips zeros: {0, 0, 7, 0} with first bit 12
// gives just "b14=7". Single values go through it as arrays of one.
template<size_t N> void each_u32(Expect& e, unsigned first_bit, std::array<uint32_t, N> const& values)
{
    for (unsigned i = 0; i < N; ++i) {
        if (values[i]) {
            e.field(first_bit + i, hex(values[i]));
        }
    }
}

// `fallback` must equal the member's initial value in the record. With a fallback of -1, for
// instance, a value of 0 is not a default and is printed as "f0".
void float_unless(Expect& e, unsigned bit, float value, float fallback)
{
    if (!same(value, fallback)) {
        e.field(bit, f(value));
    }
}

// The expected line for one canvas record. The calls run in rising bit order, and shared groups
// and blobs are written out in full for every record that points to them.
std::string canvas_record_text(WireCanvasRecord const& r)
{
    Expect e;
    if (!r.payload0.text.empty() || !r.payload0.list.empty()) {
        e.field(0, text_and_list(r.payload0));
    }
    if (r.flag1) {
        e.field(1, "1");
    }
    WirePaint const& p = r.paint;
    bool const values = p.values != std::array<int32_t, 6> {};
    // Any single part away from its default brings in the block. Its paint byte is then printed
    // even when 0, so a changed colour alone gives "b2=paint{0 colour=ff}".
    if (p.paint != 0 || p.colour != 0xFF000000 || values || !p.pairs.empty()) {
        std::string paint = "paint{" + hex(p.paint);
        if (p.colour != 0xFF000000) {
            paint += " colour=" + hex(p.colour);
        }
        if (values) {
            paint += " values=" + ints(p.values, true);
        }
        if (!p.pairs.empty()) {
            paint += " pairs=" + pairs_text(p.pairs);
        }
        e.field(2, paint + "}");
    }
    WireMatrix const& m = r.matrix;
    if (!same(m.a, 1) || !same(m.b, 0) || !same(m.c, 0) || !same(m.d, 1) || !same(m.e, 0) || !same(m.f, 0)) {
        e.field(3, f(m.a) + "," + f(m.b) + "," + f(m.c) + "," + f(m.d) + "," + f(m.e) + "," + f(m.f));
    }
    float_unless(e, 4, r.float4, 1.0f);
    each_u32(e, 5, r.values5_6);
    float_unless(e, 7, r.float7, 10.0f);
    if (!r.list8.empty()) {
        e.field(8, list_text(r.list8));
    }
    each_u32(e, 9, std::array<uint32_t, 1> { r.value9 });
    float_unless(e, 10, r.float10, 1.0f);
    if (r.byte11) {
        e.field(11, hex(r.byte11));
    }
    each_u32(e, 12, r.values12_15);
    // A group without entries is still present and prints "group[]"; only a null pointer leaves
    // the field out. The blob below follows the same rule.
    if (r.group) {
        std::string group = "group[";
        for (size_t i = 0; i < r.group->entries.size(); ++i) {
            auto const& entry = r.group->entries[i];
            group += (i ? "," : "") + text_and_list(entry.payload) + ":" + hex(entry.byte);
        }
        e.field(16, group + "]");
    }
    each_u32(e, 17, std::array<uint32_t, 1> { r.value17 });
    if (!r.payload.empty()) {
        e.field(18, bytes_text(r.payload));
    }
    each_u32(e, 19, r.values19_20);
    float_unless(e, 21, r.float21, 1.0f);
    each_u32(e, 22, std::array<uint32_t, 1> { r.value22 });
    if (r.flag23) {
        e.field(23, "1");
    }
    each_u32(e, 24, r.values24_27);
    float_unless(e, 28, r.float28, -1.0f);
    float_unless(e, 29, r.float29, -1.0f);
    each_u32(e, 30, r.values30_33);
    if (!r.own_flag) {
        e.field(34, "1");
    }
    if (r.blob) {
        e.field(35, "blob" + bytes_text(r.blob->bytes));
    }
    each_u32(e, 36, r.values36_37);
    return "record " + hex(r.kind) + (e.text().empty() ? "" : " ") + e.text();
}

// Gives 0 to `most` values, both ends included, hence the modulus of most + 1.
std::vector<uint32_t> some_u32(Input& in, size_t most)
{
    std::vector<uint32_t> out(in.byte() % (most + 1));
    for (auto& v : out) {
        v = in.u32();
    }
    return out;
}

WireTextAndList some_payload(Input& in, char fill)
{
    WireTextAndList payload;
    payload.text.assign(in.byte() % 5, fill);
    payload.list = some_u32(in, 3);
    return payload;
}

// Canvas records from the input; the shared group and blob records are each used by
// several records or by none.
void canvas_round_trip(Input in)
{
    // The caps are drawn small so that the sizes generated below fall on both sides of them: up to
    // 11 records meet a cap of 0 to 9, for example. This reaches refusals as well as successes
    // with short inputs.
    WireCaps caps = glue_caps;
    caps.max_canvas_records = in.byte() % 10;
    caps.max_text_bytes = in.byte() % 5;
    caps.max_u32_list = in.byte() % 4;
    caps.max_pairs = in.byte() % 4;
    caps.max_group_entries = in.byte() % 4;
    caps.max_item_bytes = in.byte() % 9;
    caps.max_blob_bytes = in.byte() % 7;
    std::vector<std::shared_ptr<WireCanvasGroup const>> groups;
    std::vector<std::shared_ptr<WireCanvasBlob const>> blobs;
    for (int i = 0; i < 2; ++i) {
        auto group = std::make_shared<WireCanvasGroup>();
        group->entries.resize(in.byte() % 4);
        for (auto& entry : group->entries) {
            // The fill letter is 'g' for the first group and 'h' for the second, so a mix-up of
            // two groups with text shows in the comparison.
            entry.payload = some_payload(in, char('g' + i));
            entry.byte = in.byte();
        }
        groups.push_back(group);
        auto blob = std::make_shared<WireCanvasBlob>();
        blob->bytes.assign(in.byte() % 8, char(in.byte()));
        blobs.push_back(blob);
    }
    std::vector<WireCanvasRecord> records;
    size_t const count = in.byte() % 12;
    // Stops at the end of input instead of padding the list with default records. A record already
    // begun is finished from zero bytes, so the list may be shorter than `count`.
    for (size_t i = 0; i < count && !in.empty(); ++i) {
        WireCanvasRecord r;
        r.kind = in.byte();
        if (in.byte() >= 128) {
            r.payload0 = some_payload(in, 'p');
        }
        r.flag1 = in.byte() & 1;
        if (in.byte() >= 128) {
            r.paint.paint = in.byte();
            r.paint.colour = in.byte() < 128 ? 0xFF000000 : in.u32();
            // The right side of an assignment is evaluated first, so the value is read before the
            // byte that picks its slot.
            r.paint.values[in.byte() % 6] = int32_t(in.sparse_u32());
            r.paint.pairs.resize(in.byte() % 4, WirePair { in.sparse_f32(0), in.u32() });
        }
        r.matrix.e = in.sparse_f32(0.0f);
        r.float4 = in.sparse_f32(1.0f);
        r.values5_6[in.byte() % 2] = in.sparse_u32();
        r.float7 = in.sparse_f32(10.0f);
        r.list8 = in.byte() < 160 ? std::vector<uint32_t> {} : some_u32(in, 4);
        r.value9 = in.sparse_u32();
        r.float10 = in.sparse_f32(1.0f);
        r.byte11 = in.byte() < 160 ? 0 : in.byte();
        r.values12_15[in.byte() % 4] = in.sparse_u32();
        uint8_t const which = in.byte();
        // A multiple of 3 means no group; otherwise the parity picks one, so 1 takes the second
        // and 2 the first. Records get the same pointer, not a copy, because interning goes by
        // identity.
        if (which % 3 != 0) {
            r.group = groups[which % 2];
        }
        r.value17 = in.sparse_u32();
        r.payload.assign(in.byte() % 10, char(in.byte()));
        r.values19_20[in.byte() % 2] = in.sparse_u32();
        r.float21 = in.sparse_f32(1.0f);
        r.value22 = in.sparse_u32();
        r.flag23 = in.byte() & 1;
        r.values24_27[in.byte() % 4] = in.sparse_u32();
        r.float28 = in.sparse_f32(-1.0f);
        r.float29 = in.sparse_f32(-1.0f);
        r.values30_33[in.byte() % 4] = in.sparse_u32();
        r.own_flag = in.byte() < 200;
        uint8_t const blob = in.byte();
        if (blob % 3 != 0) {
            r.blob = blobs[blob % 2];
        }
        r.values36_37[in.byte() % 2] = in.sparse_u32();
        records.push_back(std::move(r));
    }

    // The buffer starts out non-empty, so the check covers an encoder that must append after
    // existing bytes and leave them alone.
    std::string out = "kept";
    size_t const start = out.size();
    if (!encode_canvas_records(out, caps, records)) {
        out.resize(start);
        BASE_CHECK(out == "kept");
        return;
    }
    // The reader gets only the bytes after the prefix. Whatever the encoder accepted must parse,
    // and then match the expected text exactly.
    auto read = standin::renderer::dump_canvas_section(std::string_view(out).substr(start));
    BASE_CHECK(!read.is_error());
    std::string expected = "records " + std::to_string(records.size());
    for (auto const& record : records) {
        expected += "\n" + canvas_record_text(record);
    }
    BASE_CHECK(read.value() == expected);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    canvas_round_trip(Input(data, size));
    Input in(data, size);
    WireCaps caps = glue_caps;
    // Again each cap can fall below what is generated: up to 19 items against 0 to 15, and
    // payloads of up to 8 bytes against 0 to 7.
    caps.max_items = in.byte() % 16;
    caps.max_pairs = in.byte() % 4;
    caps.max_item_bytes = in.byte() % 8;
    caps.max_text_bytes = in.byte() % 4;
    std::vector<std::shared_ptr<WireStyle const>> styles;
    // Two styles are built once and shared by pointer, so several items can refer to the same one.
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_shared<WireStyle>();
        s->text.assign(in.byte() % 5, char('a' + i));
        s->flag2 = in.byte() & 1;
        s->colour1 = in.byte() < 128 ? 0xFF000000 : in.u32();
        s->values5_12[in.byte() % 8] = in.sparse_u32();
        s->pairs1.resize(in.byte() % 3, WirePair { in.sparse_f32(0), in.u32() });
        s->float19 = in.sparse_f32(4.0f);
        styles.push_back(s);
    }
    std::vector<WireItem> items;
    size_t const count = in.byte() % 20;
    for (size_t i = 0; i < count && !in.empty(); ++i) {
        WireItem item;
        item.kind = in.byte();
        if (in.byte() >= 160) {
            item.rect_a = { int32_t(in.u32()), int32_t(in.u32()), 0, int32_t(in.u32()) };
        }
        item.flag3 = in.byte() & 1;
        item.colour = in.byte() < 128 ? 0xFF000000 : in.u32();
        item.value5 = in.sparse_u32();
        item.payload.assign(in.byte() % 9, char(in.byte()));
        item.values8_15[in.byte() % 8] = in.sparse_u32();
        item.pairs.resize(in.byte() % 5, WirePair { in.sparse_f32(0), in.u32() });
        uint8_t const which = in.byte();
        if (which % 3 != 0) {
            item.style = styles[which % 2];
        }
        item.float19 = in.sparse_f32(1.0f);
        item.matrix.b = in.sparse_f32(0.0f);
        item.key = in.byte() < 200 ? 0 : in.u32();
        items.push_back(std::move(item));
    }

    std::string out = "kept";
    size_t const start = out.size();
    if (!encode_items(out, caps, items, nullptr, 0)) {
        // The caller's cut-back restores the buffer.
        out.resize(start);
        BASE_CHECK(out == "kept");
        return 0;
    }
    auto read = standin::renderer::dump_item_section(std::string_view(out).substr(start));
    BASE_CHECK(!read.is_error());
    // Counts the items really built, not `count`, since the loop may have ended early.
    std::string expected = "items " + std::to_string(items.size());
    for (auto const& item : items) {
        expected += "\n" + item_text(item);
    }
    BASE_CHECK(read.value() == expected);
    return 0;
}
