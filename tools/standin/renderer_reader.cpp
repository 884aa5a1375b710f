/*
 * Checks little-endian renderer messages and turns them into readable text, or turns single
 * sections into typed values, answering malformed bytes with an error. RendererReader::read picks
 * a branch by the first byte, and frames and canvases pass their embedded sections on to the dump
 * functions. Sections are walked in two parallel ways, a text dump driven by layout tables and
 * typed decoders with one read per flag bit, so a changed field has to change in both. The reader
 * keeps canvases, clips and the last item section; incremental frames copy from that section, so
 * messages must be read in the order they were sent.
 */
#include "tools/standin/renderer_reader.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace standin::renderer {

namespace {

// A cursor over little-endian bytes that fails instead of reading past the end.
class Cursor {
public:
    // The cursor views the bytes without owning them, so the buffer must outlive the cursor and
    // the views that take and string hand out.
    explicit Cursor(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    // Cannot wrap below zero, because m_at moves only after a read has been checked against what
    // is left.
    size_t left() const { return m_bytes.size() - m_at; }
    size_t at() const { return m_at; }
    bool done() const { return m_at == m_bytes.size(); }

    // Gives nullopt and stays in place when fewer than sizeof(T) bytes are left. The bytes are not
    // swapped, so reading little-endian input relies on a little-endian host.
    template<typename T> std::optional<T> get()
    {
        if (left() < sizeof(T)) {
            return std::nullopt;
        }
        T v;
        // memcpy instead of a pointer cast, since a field can start at any offset and T may need
        // alignment.
        std::memcpy(&v, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return v;
    }
    // The result is a view into the same bytes, not a copy. Taking 0 bytes succeeds even at the
    // end, so an empty string stays distinct from a failed read.
    std::optional<std::string_view> take(size_t n)
    {
        if (left() < n) {
            return std::nullopt;
        }
        auto out = m_bytes.substr(m_at, n);
        m_at += n;
        return out;
    }
    // A 32-bit length followed by that many bytes: 03 00 00 00 61 62 63 gives "abc". When the
    // length reads but the bytes fall short, the cursor stays behind the length, so whatever is
    // read after a failure is meaningless and the whole input has to be rejected.
    std::optional<std::string_view> string()
    {
        auto n = get<uint32_t>();
        if (!n) {
            return std::nullopt;
        }
        return take(*n);
    }

private:
    std::string_view m_bytes;
    size_t m_at { 0 };
};

// Lower-case digits without prefix or leading zeros: 255 gives "ff" and 0 gives "0". The longest
// result is 16 digits, which fits the buffer with its terminator.
std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Two digits a byte, leading zero included, so 0x0A gives "0a" and the text is twice as long as
// the input. The loop variable is unsigned because a negative char would be sign-extended before
// printing.
std::string hex_bytes(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// The argument names the piece that failed, article included: "a list" gives "unreadable a list".
base::Error broken(std::string_view what) { return base::Error("unreadable " + std::string(what)); }

// A statement expression, which GCC and Clang support as an extension. On a short read it returns
// from the enclosing function, so it fits only where the return type can be built from
// base::Error; inside a lambda it leaves just the lambda.
#define STANDIN_GET(type, cursor, what)                                                                                \
    ({                                                                                                                 \
        auto _v = (cursor).get<type>();                                                                                \
        if (!_v) {                                                                                                     \
            return broken(what);                                                                                       \
        }                                                                                                              \
        *_v;                                                                                                           \
    })

// The value layouts of the flag-word records.
enum class Layout {
    // Takes no bytes: the set flag bit is itself the value.
    Flag,
    Byte,
    U32,
    U64,
    // Printed as "f" and the raw bits in hex, so 1.0 shows as f3f800000 and no rounding can hide a
    // difference.
    F32,
    Bytes,
    U32List,
    Pairs,
    I32x4,
    I32x8,
    F32x6,
    U32x7,
    // A byte string followed directly by a word list, the shape the typed decoder reads as a
    // path's verbs and points.
    TextList,
    Paint,
    // From here down the layouts are shared records, which begin with an id and go through
    // read_shared.
    Style,
    Entries,
    Group,
    Blob,
};

// Separates the layouts that need the section's tables from the self-contained ones. A new shared
// layout must be listed here and given a table in read_shared; otherwise read_fields hands it to
// read_value, which refuses it.
bool is_shared(Layout layout)
{
    return layout == Layout::Style || layout == Layout::Entries || layout == Layout::Group || layout == Layout::Blob;
}

// Consumes exactly one value and returns its text. After an error the cursor may stand in the
// middle of the value, so callers give up on the section.
base::Result<std::string> read_value(Cursor& c, Layout layout)
{
    std::string out;
    // Returns a Result because the macro inside leaves only this lambda; a caller that adds to the
    // text has to check for the error itself. The word 0xFFFFFFFF prints as "-1" when signed and
    // as "ffffffff" when not.
    auto words = [&](int n, bool is_signed) -> base::Result<std::string> {
        std::string s;
        for (int i = 0; i < n; ++i) {
            uint32_t v = STANDIN_GET(uint32_t, c, "a value");
            s += (i ? "," : "") + (is_signed ? std::to_string(int32_t(v)) : hex(v));
        }
        return s;
    };
    switch (layout) {
    case Layout::Flag:
        return std::string("1");
    case Layout::U32:
        return hex(STANDIN_GET(uint32_t, c, "a value"));
    case Layout::U64:
        return hex(STANDIN_GET(uint64_t, c, "a value"));
    case Layout::F32:
        return "f" + hex(STANDIN_GET(uint32_t, c, "a float"));
    case Layout::Bytes: {
        auto s = c.string();
        if (!s) {
            return broken("a byte string");
        }
        return "\"" + hex_bytes(*s) + "\"";
    }
    case Layout::U32List: {
        uint32_t n = STANDIN_GET(uint32_t, c, "a list count");
        // Dividing what is left, where n * 4 could overflow a 32-bit size, keeps the check sound
        // for any count. With 10 bytes left, n may be at most 2. Once it holds, the unchecked
        // dereferences in the loop cannot fail.
        if (c.left() / 4 < n) {
            return broken("a list");
        }
        out = "[";
        for (uint32_t i = 0; i < n; ++i) {
            out += (i ? "," : "") + hex(*c.get<uint32_t>());
        }
        return out + "]";
    }
    case Layout::Pairs: {
        uint32_t n = STANDIN_GET(uint32_t, c, "a pair count");
        // Unlike a word list, a pair list may not be empty; having no pairs is expressed by
        // leaving the field out.
        if (n == 0 || c.left() / 8 < n) {
            return broken("a pair list");
        }
        out = "[";
        for (uint32_t i = 0; i < n; ++i) {
            // Both words are read into locals first, because the operands of + have no fixed
            // evaluation order and two reads in one expression could change places.
            uint32_t f = *c.get<uint32_t>();
            uint32_t w = *c.get<uint32_t>();
            out += (i ? "," : "") + ("f" + hex(f)) + ":" + hex(w);
        }
        return out + "]";
    }
    case Layout::I32x4:
        return words(4, true);
    case Layout::I32x8:
        return words(8, true);
    case Layout::U32x7:
        return words(7, false);
    case Layout::F32x6: {
        for (int i = 0; i < 6; ++i) {
            out += (i ? ",f" : "f") + hex(STANDIN_GET(uint32_t, c, "a matrix"));
        }
        return out;
    }
    case Layout::TextList: {
        auto text = read_value(c, Layout::Bytes);
        if (text.is_error()) {
            return text.error();
        }
        auto list = read_value(c, Layout::U32List);
        if (list.is_error()) {
            return list.error();
        }
        return text.value() + list.value();
    }
    case Layout::Paint: {
        uint8_t paint = STANDIN_GET(uint8_t, c, "a paint block");
        uint8_t parts = STANDIN_GET(uint8_t, c, "a paint block");
        // Just three part bits exist. Parts 5, for example, means a colour followed by pairs with
        // no values between them.
        if (parts > 7) {
            return broken("a paint block's parts");
        }
        out = "paint{" + hex(paint);
        if (parts & 1) {
            out += " colour=" + hex(STANDIN_GET(uint32_t, c, "a paint colour"));
        }
        if (parts & 2) {
            // The six words print as signed decimals here, while CanvasDecoder reads the same
            // bytes as floats.
            auto values = words(6, true);
            if (values.is_error()) {
                return values.error();
            }
            out += " values=" + values.value();
        }
        if (parts & 4) {
            auto pairs = read_value(c, Layout::Pairs);
            if (pairs.is_error()) {
                return pairs.error();
            }
            out += " pairs=" + pairs.value();
        }
        return out + "}";
    }
    case Layout::Byte:
        return hex(STANDIN_GET(uint8_t, c, "a byte"));
    // These need the tables of earlier definitions, which this function is not given, so asking
    // for one ends in the error below.
    case Layout::Style:
    case Layout::Entries:
    case Layout::Group:
    case Layout::Blob:
        break;
    }
    return broken("a layout");
}

// clang-format off
constexpr Layout item_layouts[24] = {
    Layout::I32x4, Layout::I32x8, Layout::I32x4, Layout::Flag, Layout::U32, Layout::U32, Layout::U32, Layout::Bytes,
    Layout::U32, Layout::U32, Layout::U32, Layout::U32, Layout::U32, Layout::U32, Layout::U32, Layout::U32,
    Layout::Pairs, Layout::Style, Layout::Entries, Layout::F32, Layout::F32x6, Layout::Flag, Layout::Flag, Layout::U64,
};
// In the layout tables the index is the flag bit, and present fields lie in the bytes in ascending
// bit order. Each entry must take as many bytes as ItemDecoder::style reads for that bit, or the
// dump and the decoder lose step from that field on. Bits 5 to 12 are eight separate words, while
// bit 23 is one block of seven.
constexpr Layout style_layouts[25] = {
    Layout::Bytes, Layout::U32List, Layout::Flag, Layout::Flag, Layout::U32, Layout::U32, Layout::U32, Layout::U32,
    Layout::U32, Layout::U32, Layout::U32, Layout::U32, Layout::U32, Layout::Pairs, Layout::Flag, Layout::U32,
    Layout::F32, Layout::U32, Layout::U32, Layout::F32, Layout::U32List, Layout::U32, Layout::U32, Layout::U32x7,
    Layout::Pairs,
};
// Must agree in width with CanvasDecoder::record. With 38 fields the flags need a 64-bit word,
// where the 24 of an item and the 25 of a style fit in 32 bits.
constexpr Layout canvas_layouts[38] = {
    Layout::TextList, Layout::Flag, Layout::Paint, Layout::F32x6, Layout::F32, Layout::U32, Layout::U32, Layout::F32,
    Layout::U32List, Layout::U32, Layout::F32, Layout::Byte, Layout::U32, Layout::U32, Layout::U32, Layout::U32,
    Layout::Group, Layout::U32, Layout::Bytes, Layout::U32, Layout::U32, Layout::F32, Layout::U32, Layout::Flag,
    Layout::U32, Layout::U32, Layout::U32, Layout::U32, Layout::F32, Layout::F32, Layout::U32, Layout::U32,
    Layout::U32, Layout::U32, Layout::Flag, Layout::Blob, Layout::U32, Layout::U32,
};
// clang-format on

// The records of one section that were defined, by identifier.
struct SharedRecords {
    // Position i holds the text of the record with id i + 1, because id 0 is taken to mean a new
    // definition.
    std::vector<std::string> styles;
    std::vector<std::string> lists;
    std::vector<std::string> groups;
    std::vector<std::string> blobs;
};

// Declared ahead because read_shared and read_fields call each other: a style is itself a flag
// word with fields. The nesting ends there, since style_layouts holds no shared layout.
base::Result<std::string> read_fields(
    Cursor& c, uint64_t flags, Layout const* layouts, size_t count, SharedRecords& shared);

// Reads an id and then, only if it is 0, the body of a new record, which takes the next free id of
// its kind. After two styles have been defined, id 2 gives the second one again and id 3 is an
// error.
base::Result<std::string> read_shared(Cursor& c, Layout layout, SharedRecords& shared)
{
    // Each kind is numbered on its own, so id 1 can be the first style in one field and the first
    // blob in another.
    auto& table = layout == Layout::Style ? shared.styles
        : layout == Layout::Entries       ? shared.lists
        : layout == Layout::Group         ? shared.groups
                                          : shared.blobs;
    uint32_t id = STANDIN_GET(uint32_t, c, "a shared reference");
    if (id != 0) {
        if (id > table.size()) {
            return broken("a reference to a record not defined before");
        }
        // A reference yields the full text of the record, so the dump reads the same whether a
        // record was repeated or referred to.
        return table[id - 1];
    }
    std::string body;
    if (layout == Layout::Style) {
        uint32_t flags = STANDIN_GET(uint32_t, c, "a style's flags");
        auto fields = read_fields(c, flags, style_layouts, 25, shared);
        if (fields.is_error()) {
            return fields.error();
        }
        body = "style{" + fields.value() + "}";
    } else if (layout == Layout::Group) {
        uint32_t n = STANDIN_GET(uint32_t, c, "a group's entry count");
        body = "group[";
        // The count is not compared with the bytes left beforehand. Each entry consumes bytes, so
        // a count that is too large fails at the first entry that is not there.
        for (uint32_t i = 0; i < n; ++i) {
            auto payload = read_value(c, Layout::TextList);
            if (payload.is_error()) {
                return payload.error();
            }
            uint8_t tail = STANDIN_GET(uint8_t, c, "a group entry");
            body += (i ? "," : "") + payload.value() + ":" + hex(tail);
        }
        body += "]";
    } else if (layout == Layout::Blob) {
        auto bytes = read_value(c, Layout::Bytes);
        if (bytes.is_error()) {
            return bytes.error();
        }
        body = "blob" + bytes.value();
    } else {
        uint32_t n = STANDIN_GET(uint32_t, c, "an entry count");
        // An entry is one byte and four 32-bit words, 17 bytes in all, so 40 bytes left allow 2
        // entries. The reads in the loop rely on this check.
        if (c.left() / 17 < n) {
            return broken("an entry list");
        }
        body = "entries[";
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t tag = *c.get<uint8_t>();
            uint32_t a = *c.get<uint32_t>();
            uint32_t b = *c.get<uint32_t>();
            uint32_t x = *c.get<uint32_t>();
            uint32_t y = *c.get<uint32_t>();
            body += (i ? "," : "") + hex(tag) + ":f" + hex(a) + ":f" + hex(b) + ":" + hex(x) + ":" + hex(y);
        }
        body += "]";
    }
    // Added only once the body has been read whole, so a definition cannot refer to itself and a
    // failed one never gets an id.
    table.push_back(body);
    return body;
}

// Goes through the bits from low to high, which is also the order of the values in the bytes, and
// skips clear bits without consuming anything. Flags of 0 give an empty string.
base::Result<std::string> read_fields(
    Cursor& c, uint64_t flags, Layout const* layouts, size_t count, SharedRecords& shared)
{
    // A bit without a layout has an unknown width, and nothing after it could be located, so it is
    // refused before any field is read. The test on count avoids a shift by 64 or more, which is
    // undefined.
    if (count < 64 && (flags >> count) != 0) {
        return broken("a flag bit past the table");
    }
    std::string out;
    for (size_t bit = 0; bit < count; ++bit) {
        if (!(flags & (uint64_t(1) << bit))) {
            continue;
        }
        auto value = is_shared(layouts[bit]) ? read_shared(c, layouts[bit], shared) : read_value(c, layouts[bit]);
        if (value.is_error()) {
            return value.error();
        }
        // Fields are labelled by bit number and parted by spaces: item flags 0x18 with the word
        // 255 give "b3=1 b4=ff".
        out += (out.empty() ? "b" : " b") + std::to_string(bit) + "=" + value.value();
    }
    return out;
}

// Needs 23 bytes, which the callers ensure: a double at 0, a 32-bit word at 8, single bytes at 12
// and 13, a double at 14 and a byte at 22.
std::string header_text(std::string_view header)
{
    double size;
    uint32_t word;
    double delay;
    std::memcpy(&size, header.data(), 8);
    std::memcpy(&word, header.data() + 8, 4);
    // Offset 14 is not a multiple of 8, so this double can only be copied out, not read through a
    // pointer.
    std::memcpy(&delay, header.data() + 14, 8);
    // Leaves ample room: with the longest numbers the text is about 82 characters.
    char buf[160];
    std::snprintf(buf, sizeof buf, "size=%g word=%u flag=%u wants=%u delay=%g byte=%u", size, word,
        unsigned(uint8_t(header[12])), unsigned(uint8_t(header[13])), delay, unsigned(uint8_t(header[22])));
    return buf;
}

// Reads three bytes without a check; callers get them from take(3), which fails when fewer are
// left.
std::string claim_text(std::string_view claims)
{
    return std::to_string(uint8_t(claims[0])) + "," + std::to_string(uint8_t(claims[1])) + ","
        + std::to_string(uint8_t(claims[2]));
}

// Keeps arbitrary bytes on one line of plain ASCII. A quote or backslash is escaped too, so the
// closing quote is unambiguous: a"b becomes "a\x22b".
std::string quoted_bytes(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\') {
            out += char(ch);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        }
    }
    return out + "\"";
}

}

namespace {

// The typed reads the decoders share: each fails instead of reading past the section.
class FieldReader {
public:
    // Each decoder builds its own reader for one section, and the section must stay alive while
    // decoding runs.
    explicit FieldReader(std::string_view section)
        : m_c(section)
    {
    }

protected:
    // Turns the cursor's empty result into an error that names the field, which BASE_TRY can then
    // pass up through the decoder.
    template<typename T> base::Result<T> get(std::string_view what)
    {
        auto v = m_c.get<T>();
        if (!v) {
            return broken(what);
        }
        return *v;
    }
    // The four bytes are a float's bit pattern, not a number to convert: 0x3F800000 becomes 1.0,
    // not 1065353216.0.
    base::Result<float> real(std::string_view what) { return std::bit_cast<float>(BASE_TRY(get<uint32_t>(what))); }
    // The four floats come in the order x, y, width, height, 16 bytes in all.
    base::Result<document::Rect> rect()
    {
        document::Rect r;
        r.x = BASE_TRY(real("a rectangle"));
        r.y = BASE_TRY(real("a rectangle"));
        r.width = BASE_TRY(real("a rectangle"));
        r.height = BASE_TRY(real("a rectangle"));
        return r;
    }
    // Copies the bytes out, so the result no longer depends on the section's buffer.
    base::Result<std::string> bytes(std::string_view what)
    {
        auto s = m_c.string();
        if (!s) {
            return broken(what);
        }
        return std::string(*s);
    }
    // The count is checked against the bytes left before the vector is sized, so a false count
    // cannot cause a huge allocation. It also makes the unchecked reads below valid. An empty list
    // is allowed.
    base::Result<std::vector<uint32_t>> words()
    {
        uint32_t n = BASE_TRY(get<uint32_t>("a list count"));
        if (m_c.left() / 4 < n) {
            return broken("a list");
        }
        std::vector<uint32_t> out(n);
        for (auto& w : out) {
            w = *m_c.get<uint32_t>();
        }
        return out;
    }
    base::Result<std::vector<float>> reals()
    {
        std::vector<float> out;
        for (uint32_t w : BASE_TRY(words())) {
            out.push_back(std::bit_cast<float>(w));
        }
        return out;
    }
    // Refuses an empty list just as the dump's pair layout does, so both accept the same bytes.
    // Each stop is 8 bytes, the offset before the colour.
    base::Result<std::vector<document::ColorStop>> stops()
    {
        uint32_t n = BASE_TRY(get<uint32_t>("a pair count"));
        if (n == 0 || m_c.left() / 8 < n) {
            return broken("a pair list");
        }
        std::vector<document::ColorStop> out(n);
        for (auto& stop : out) {
            stop.offset = std::bit_cast<float>(*m_c.get<uint32_t>());
            stop.color = *m_c.get<uint32_t>();
        }
        return out;
    }
    // The same rule as in read_fields, applied before any field is read, so a decoder never skips
    // over a bit it does not know.
    static base::Result<void> check_flags(uint64_t flags, unsigned count)
    {
        if (count < 64 && (flags >> count) != 0) {
            return broken("a flag bit past the table");
        }
        return {};
    }

    // The one position that all reads share: the order of calls in a decoder is the order of the
    // fields in the bytes.
    Cursor m_c;
};

// The typed side of the item table: each present field read into the paint operation.
class ItemDecoder : FieldReader {
public:
    explicit ItemDecoder(std::string_view section)
        : FieldReader(section)
    {
    }

    // Either the whole section decodes or the caller gets an error; operations read before a
    // failure are dropped. The first two bytes must be 1 and 1, followed by a 32-bit count.
    base::Result<std::vector<document::PaintOp>> decode()
    {
        uint8_t kind = STANDIN_GET(uint8_t, m_c, "an item section");
        uint8_t version = STANDIN_GET(uint8_t, m_c, "an item section");
        if (kind != 1 || version != 1) {
            return broken("an item section header");
        }
        uint32_t count = STANDIN_GET(uint32_t, m_c, "an item count");
        // Five bytes an item at least: a count past what the bytes hold is broken.
        if (m_c.left() / 5 < count) {
            return broken("an item count past the section");
        }
        std::vector<document::PaintOp> ops;
        // Reserving is reasonable only after the check above, which ties the count to the real
        // size of the section.
        ops.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            document::PaintOp op;
            BASE_TRY_VOID(item(op));
            ops.push_back(std::move(op));
        }
        // Leftover bytes mean that the count or a field width was misread, so they are an error
        // and not padding.
        if (!m_c.done()) {
            return broken("bytes after the items");
        }
        return ops;
    }

private:
    // The typed counterpart of the style branch in read_shared. Operations that name the same id
    // get the same PathRecord object, held as const because it is shared.
    base::Result<std::shared_ptr<document::PathRecord const>> style()
    {
        uint32_t id = BASE_TRY(get<uint32_t>("a shared reference"));
        if (id != 0) {
            if (id > m_styles.size()) {
                return broken("a reference to a record not defined before");
            }
            return m_styles[id - 1];
        }
        uint32_t flags = BASE_TRY(get<uint32_t>("a style's flags"));
        BASE_TRY_VOID(check_flags(flags, 25));
        auto has = [flags](unsigned bit) { return (flags >> bit) & 1; };
        auto path = std::make_shared<document::PathRecord>();
        if (has(0)) {
            auto verbs = BASE_TRY(bytes("a style's text"));
            path->verbs.assign(verbs.begin(), verbs.end());
        }
        if (has(1)) {
            path->points = BASE_TRY(reals());
        }
        // A flag bit is the value itself and has no bytes, so it is assigned without a test.
        path->fill = has(2);
        path->even_odd = has(3);
        if (has(4)) {
            path->fill_color = BASE_TRY(get<uint32_t>("a style's colour"));
        }
        // Eight separate bits fill eight slots, bit 5 into slot 0 and bit 12 into slot 7. A slot
        // whose bit is clear keeps its default and takes no bytes.
        for (unsigned bit = 5; bit <= 12; ++bit) {
            if (has(bit)) {
                path->fill_paint[bit - 5] = BASE_TRY(get<uint32_t>("a style's value"));
            }
        }
        if (has(13)) {
            path->fill_stops = BASE_TRY(stops());
        }
        path->stroke = has(14);
        if (has(15)) {
            path->stroke_color = BASE_TRY(get<uint32_t>("a style's colour"));
        }
        if (has(16)) {
            path->stroke_width = BASE_TRY(real("a style's float"));
        }
        if (has(17)) {
            path->line_cap = BASE_TRY(get<uint32_t>("a style's value"));
        }
        if (has(18)) {
            path->line_join = BASE_TRY(get<uint32_t>("a style's value"));
        }
        if (has(19)) {
            path->miter_limit = BASE_TRY(real("a style's float"));
        }
        if (has(20)) {
            path->dashes = BASE_TRY(reals());
        }
        if (has(21)) {
            path->dash_offset = BASE_TRY(real("a style's value"));
        }
        if (has(22)) {
            path->stroke_paint[0] = BASE_TRY(get<uint32_t>("a style's value"));
        }
        // Bit 22 carries slot 0 alone and this bit the rest as one block. The layout table gives
        // that block seven words, so the array must have eight slots for the two to agree.
        if (has(23)) {
            for (size_t i = 1; i < path->stroke_paint.size(); ++i) {
                path->stroke_paint[i] = BASE_TRY(get<uint32_t>("a style's block"));
            }
        }
        if (has(24)) {
            path->stroke_stops = BASE_TRY(stops());
        }
        // Stored only when complete, so its place in the vector plus one is the id later
        // references use.
        m_styles.push_back(path);
        return std::shared_ptr<document::PathRecord const>(std::move(path));
    }

    // Follows the same id rule as style but with its own numbering. The list is created at full
    // size and filled in place, which the 17-byte check before it keeps in proportion to the
    // input.
    base::Result<std::shared_ptr<document::FilterList const>> filters()
    {
        uint32_t id = BASE_TRY(get<uint32_t>("a shared reference"));
        if (id != 0) {
            if (id > m_filters.size()) {
                return broken("a reference to a record not defined before");
            }
            return m_filters[id - 1];
        }
        uint32_t n = BASE_TRY(get<uint32_t>("an entry count"));
        if (m_c.left() / 17 < n) {
            return broken("an entry list");
        }
        auto list = std::make_shared<document::FilterList>(n);
        for (auto& entry : *list) {
            entry.kind = *m_c.get<uint8_t>();
            entry.a = std::bit_cast<float>(*m_c.get<uint32_t>());
            entry.b = std::bit_cast<float>(*m_c.get<uint32_t>());
            entry.c = std::bit_cast<float>(*m_c.get<uint32_t>());
            entry.color = *m_c.get<uint32_t>();
        }
        m_filters.push_back(list);
        return std::shared_ptr<document::FilterList const>(std::move(list));
    }

    // Reads a kind byte, a flag word and then the fields in ascending bit order. The statements
    // cannot be reordered, since each read starts where the last one ended; absent fields keep the
    // defaults of PaintOp.
    base::Result<void> item(document::PaintOp& op)
    {
        op.kind = static_cast<document::PaintOpKind>(BASE_TRY(get<uint8_t>("an item")));
        uint32_t flags = BASE_TRY(get<uint32_t>("an item's flags"));
        BASE_TRY_VOID(check_flags(flags, 24));
        auto has = [flags](unsigned bit) { return (flags >> bit) & 1; };
        if (has(0)) {
            op.rect = BASE_TRY(rect());
        }
        if (has(1)) {
            for (auto& radius : op.radii) {
                radius = BASE_TRY(real("corner radii"));
            }
        }
        if (has(2)) {
            op.clip_rect = BASE_TRY(rect());
        }
        op.clipped = has(3);
        if (has(4)) {
            op.color = BASE_TRY(get<uint32_t>("a colour"));
        }
        if (has(5)) {
            op.line_width = BASE_TRY(real("a line width"));
        }
        if (has(6)) {
            op.font_id = BASE_TRY(get<uint32_t>("a font"));
        }
        if (has(7)) {
            op.text = BASE_TRY(bytes("a payload"));
        }
        // Bit 8 goes to params[0] and bit 15 to params[7]. The words are stored raw, without a
        // conversion to float.
        for (unsigned bit = 8; bit <= 15; ++bit) {
            if (has(bit)) {
                op.params[bit - 8] = BASE_TRY(get<uint32_t>("a value"));
            }
        }
        if (has(16)) {
            op.stops = BASE_TRY(stops());
        }
        if (has(17)) {
            op.path = BASE_TRY(style());
        }
        if (has(18)) {
            op.filters = BASE_TRY(filters());
        }
        if (has(19)) {
            op.opacity = BASE_TRY(real("an opacity"));
        }
        if (has(20)) {
            for (auto& value : op.transform) {
                value = BASE_TRY(real("a matrix"));
            }
        }
        op.hidden = has(21);
        op.inset = has(22);
        if (has(23)) {
            op.cache_key = BASE_TRY(get<uint64_t>("a key"));
        }
        return {};
    }

    // Definitions seen so far in this section. They belong to one decoder and so to one section,
    // and ids start again with the next.
    std::vector<std::shared_ptr<document::PathRecord const>> m_styles;
    std::vector<std::shared_ptr<document::FilterList const>> m_filters;
};

// The typed side of the canvas record table: each present field read into the record the
// messenger paints, absent fields at their defaults.
class CanvasDecoder : FieldReader {
public:
    explicit CanvasDecoder(std::string_view section)
        : FieldReader(section)
    {
    }

    // The same frame as for items, but the leading byte must be 3, and a record's flags are 64
    // bits wide, which makes the smallest record 1 + 8 bytes.
    base::Result<std::vector<raster::CanvasRecord>> decode()
    {
        uint8_t kind = BASE_TRY(get<uint8_t>("a canvas section"));
        uint8_t version = BASE_TRY(get<uint8_t>("a canvas section"));
        if (kind != 3 || version != 1) {
            return broken("a canvas section header");
        }
        uint32_t count = BASE_TRY(get<uint32_t>("a record count"));
        // Nine bytes a record at least: a count past what the bytes hold is broken.
        if (m_c.left() / 9 < count) {
            return broken("a record count past the section");
        }
        // The records are created with their defaults first and then filled in place, so only
        // fields with a set bit are overwritten.
        std::vector<raster::CanvasRecord> records(count);
        for (auto& r : records) {
            BASE_TRY_VOID(record(r));
        }
        if (!m_c.done()) {
            return broken("bytes after the canvas records");
        }
        return records;
    }

private:
    // Reads exactly as real does, so moving a field from one to the other does not change its
    // value.
    base::Result<float> bits(std::string_view what) { return real(what); }

    // Two length-prefixed parts in a row, verbs as single bytes and points as floats. Both may be
    // empty, which makes 8 bytes the smallest path.
    base::Result<raster::CanvasPathData> path()
    {
        raster::CanvasPathData out;
        auto verbs = BASE_TRY(bytes("a path's verbs"));
        out.verbs.assign(verbs.begin(), verbs.end());
        out.points = BASE_TRY(reals());
        return out;
    }

    // Returns the group with the given id, or reads a new one for id 0. Records with the same
    // clips thus share one immutable list.
    base::Result<std::shared_ptr<std::vector<raster::CanvasClipEntry> const>> clips()
    {
        uint32_t id = BASE_TRY(get<uint32_t>("a shared reference"));
        if (id != 0) {
            if (id > m_groups.size()) {
                return broken("a reference to a record not defined before");
            }
            return m_groups[id - 1];
        }
        uint32_t n = BASE_TRY(get<uint32_t>("a group's entry count"));
        // Nine bytes an entry at least.
        if (m_c.left() / 9 < n) {
            return broken("a group's entries");
        }
        auto list = std::make_shared<std::vector<raster::CanvasClipEntry>>(n);
        for (auto& entry : *list) {
            entry.path = BASE_TRY(path());
            // Any non-zero byte counts as true here.
            entry.even_odd = BASE_TRY(get<uint8_t>("a group entry")) != 0;
        }
        m_groups.push_back(list);
        return std::shared_ptr<std::vector<raster::CanvasClipEntry> const>(std::move(list));
    }

    // Holds the bytes behind a shared pointer, so records that refer to the same blob do not each
    // carry a copy.
    base::Result<std::shared_ptr<std::string const>> blob()
    {
        uint32_t id = BASE_TRY(get<uint32_t>("a shared reference"));
        if (id != 0) {
            if (id > m_blobs.size()) {
                return broken("a reference to a record not defined before");
            }
            return m_blobs[id - 1];
        }
        auto bytes_read = std::make_shared<std::string const>(BASE_TRY(bytes("a blob")));
        m_blobs.push_back(bytes_read);
        return bytes_read;
    }

    // Like ItemDecoder::item, the reads must stay in ascending bit order and match canvas_layouts
    // in width, or the fields after a mismatch are taken from the wrong bytes.
    base::Result<void> record(raster::CanvasRecord& r)
    {
        r.kind = BASE_TRY(get<uint8_t>("a canvas record"));
        uint64_t const flags = BASE_TRY(get<uint64_t>("a canvas record's flags"));
        BASE_TRY_VOID(check_flags(flags, 38));
        auto has = [flags](unsigned bit) { return (flags >> bit) & 1; };
        if (has(0)) {
            r.path = BASE_TRY(path());
        }
        r.even_odd = has(1);
        if (has(2)) {
            r.paint = BASE_TRY(get<uint8_t>("a paint block"));
            uint8_t const parts = BASE_TRY(get<uint8_t>("a paint block"));
            // The parts byte works as a small flag word inside the field: 1 is a colour, 2 the
            // values and 4 the stops, read in that order.
            if (parts > 7) {
                return broken("a paint block's parts");
            }
            if (parts & 1) {
                r.colour = BASE_TRY(get<uint32_t>("a paint colour"));
            }
            if (parts & 2) {
                for (auto& v : r.paint_values) {
                    v = BASE_TRY(bits("a paint value"));
                }
            }
            if (parts & 4) {
                r.stops = BASE_TRY(stops());
            }
        }
        if (has(3)) {
            for (auto& v : r.matrix) {
                v = BASE_TRY(real("a matrix"));
            }
        }
        if (has(4)) {
            r.line_width = BASE_TRY(real("a line width"));
        }
        if (has(5)) {
            r.line_cap = BASE_TRY(get<uint32_t>("a line cap"));
        }
        if (has(6)) {
            r.line_join = BASE_TRY(get<uint32_t>("a line join"));
        }
        if (has(7)) {
            r.miter_limit = BASE_TRY(real("a miter limit"));
        }
        if (has(8)) {
            r.dashes = BASE_TRY(reals());
        }
        if (has(9)) {
            r.dash_offset = BASE_TRY(bits("a dash offset"));
        }
        if (has(10)) {
            r.alpha = BASE_TRY(real("an alpha"));
        }
        if (has(11)) {
            r.composite = BASE_TRY(get<uint8_t>("a composite operation"));
        }
        if (has(12)) {
            r.shadow_colour = BASE_TRY(get<uint32_t>("a shadow colour"));
        }
        if (has(13)) {
            r.shadow_blur = BASE_TRY(bits("a shadow blur"));
        }
        if (has(14)) {
            r.shadow_x = BASE_TRY(bits("a shadow offset"));
        }
        if (has(15)) {
            r.shadow_y = BASE_TRY(bits("a shadow offset"));
        }
        if (has(16)) {
            r.clips = BASE_TRY(clips());
        }
        if (has(17)) {
            r.font = BASE_TRY(get<uint32_t>("a font"));
        }
        if (has(18)) {
            r.text = BASE_TRY(bytes("a text"));
        }
        if (has(19)) {
            r.text_x = BASE_TRY(bits("a text position"));
        }
        if (has(20)) {
            r.text_y = BASE_TRY(bits("a text position"));
        }
        if (has(21)) {
            r.text_scale = BASE_TRY(real("a text scale"));
        }
        if (has(22)) {
            r.text_shift = BASE_TRY(bits("a text shift"));
        }
        r.text_stroke = has(23);
        if (has(24)) {
            r.image = BASE_TRY(get<uint32_t>("an image"));
        }
        if (has(25)) {
            r.source_canvas = BASE_TRY(get<uint32_t>("a source canvas"));
        }
        // One bit for each coordinate, so a rectangle may arrive in part: with only bit 27 set,
        // source[1] is read and the other three keep their defaults.
        for (unsigned bit = 26; bit <= 29; ++bit) {
            if (has(bit)) {
                r.source[bit - 26] = BASE_TRY(bits("a source rectangle"));
            }
        }
        for (unsigned bit = 30; bit <= 33; ++bit) {
            if (has(bit)) {
                r.destination[bit - 30] = BASE_TRY(bits("a destination rectangle"));
            }
        }
        // The one inverted flag: a set bit turns smoothing off, so a record with no flags at all
        // has it on.
        r.smoothing = !has(34);
        if (has(35)) {
            r.pixels = BASE_TRY(blob());
        }
        if (has(36)) {
            r.pixel_width = BASE_TRY(get<uint32_t>("a pixel width"));
        }
        if (has(37)) {
            r.pixel_height = BASE_TRY(get<uint32_t>("a pixel height"));
        }
        return {};
    }

    // Groups and blobs are numbered apart, each from 1 in the order of definition.
    std::vector<std::shared_ptr<std::vector<raster::CanvasClipEntry> const>> m_groups;
    std::vector<std::shared_ptr<std::string const>> m_blobs;
};
}

base::Result<std::vector<document::PaintOp>> decode_item_section(std::string_view section)
{
    return ItemDecoder(section).decode();
}

base::Result<std::vector<raster::CanvasRecord>> decode_canvas_section(std::string_view section)
{
    return CanvasDecoder(section).decode();
}

// Gives "items N" and then one line an item, such as "item 2 b3=1" for kind 2 with only bit 3 set.
// read_frame and read_incremental_frame rely on the first line holding just the count.
base::Result<std::string> dump_item_section(std::string_view section)
{
    Cursor c(section);
    uint8_t kind = STANDIN_GET(uint8_t, c, "an item section");
    uint8_t version = STANDIN_GET(uint8_t, c, "an item section");
    if (kind != 1 || version != 1) {
        return broken("an item section header");
    }
    uint32_t count = STANDIN_GET(uint32_t, c, "an item count");
    std::string out = "items " + std::to_string(count);
    // Shared by all items of this section and by no other, so a section has to define the records
    // it refers to.
    SharedRecords shared;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t item_kind = STANDIN_GET(uint8_t, c, "an item");
        uint32_t flags = STANDIN_GET(uint32_t, c, "an item's flags");
        auto fields = read_fields(c, flags, item_layouts, 24, shared);
        if (fields.is_error()) {
            return fields.error();
        }
        out += "\nitem " + hex(item_kind) + (fields.value().empty() ? "" : " ") + fields.value();
    }
    if (!c.done()) {
        return broken("bytes after the items");
    }
    return out;
}

// The canvas counterpart of dump_item_section, with "records N" as its first line. Case 71 runs it
// to validate a canvas before storing it.
base::Result<std::string> dump_canvas_section(std::string_view section)
{
    Cursor c(section);
    uint8_t kind = STANDIN_GET(uint8_t, c, "a canvas section");
    uint8_t version = STANDIN_GET(uint8_t, c, "a canvas section");
    if (kind != 3 || version != 1) {
        return broken("a canvas section header");
    }
    uint32_t count = STANDIN_GET(uint32_t, c, "a record count");
    std::string out = "records " + std::to_string(count);
    SharedRecords shared;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record_kind = STANDIN_GET(uint8_t, c, "a canvas record");
        uint64_t flags = STANDIN_GET(uint64_t, c, "a canvas record's flags");
        auto fields = read_fields(c, flags, canvas_layouts, 38, shared);
        if (fields.is_error()) {
            return fields.error();
        }
        out += "\nrecord " + hex(record_kind) + (fields.value().empty() ? "" : " ") + fields.value();
    }
    if (!c.done()) {
        return broken("bytes after the canvas records");
    }
    return out;
}

// The layout is a kind byte of 2, a version byte of 1, a byte that tells whether a clip is present
// and, if so, a count and 16 bytes a rectangle. An absent clip gives "clip none", a present one
// without rectangles "clip 0:".
base::Result<std::string> dump_clip_section(std::string_view section)
{
    Cursor c(section);
    uint8_t kind = STANDIN_GET(uint8_t, c, "a clip section");
    uint8_t version = STANDIN_GET(uint8_t, c, "a clip section");
    uint8_t present = STANDIN_GET(uint8_t, c, "a clip section");
    if (kind != 2 || version != 1 || present > 1) {
        return broken("a clip section header");
    }
    if (!present) {
        // Naming the Result type lets both arms of the conditional share one type; a plain string
        // and an Error would not.
        return c.done() ? base::Result<std::string>(std::string("clip none")) : broken("bytes after the clip");
    }
    uint32_t n = STANDIN_GET(uint32_t, c, "a clip count");
    // The size must match exactly, neither short nor long. Widening n before the product matters:
    // in 32 bits, 0x10000000 * 16 would wrap to 0. Past this check the reads in the loop cannot
    // fail, so value() is taken without a test.
    if (c.left() != size_t(n) * 16) {
        return broken("the clip rectangles");
    }
    std::string out = "clip " + std::to_string(n) + ":";
    for (uint32_t i = 0; i < n; ++i) {
        auto value = read_value(c, Layout::I32x4);
        out += " " + value.value();
    }
    return out;
}

// Lets dump_clip_section do all the checking and then picks the rectangles out by fixed offsets.
base::Result<ClipList> decode_clip_section(std::string_view section)
{
    // Only the error matters and the text is dropped. The indexing below depends on this call, as
    // it proves that the header is there and the size is right.
    BASE_TRY_VOID(dump_clip_section(section));
    if (section[2] == 0) {
        return ClipList {};
    }
    // The header takes 3 bytes and the count 4, which leaves 16 a rectangle: a section of 39 bytes
    // holds (39 - 7) / 16 = 2.
    std::vector<std::array<int32_t, 4>> out((section.size() - 7) / 16);
    for (size_t i = 0; i < out.size(); ++i) {
        std::memcpy(out[i].data(), section.data() + 7 + 16 * i, 16);
    }
    return ClipList { std::move(out) };
}

// Returns the text of one message, or an error. Byte 0 is the kind and byte 1 the version, hence
// the minimum of two bytes.
base::Result<std::string> RendererReader::read(std::string_view message)
{
    if (message.size() < 2) {
        return broken("a message of " + std::to_string(message.size()) + " bytes");
    }
    uint8_t const kind = uint8_t(message[0]);
    // Has to come before the version check, because in a control message the second byte is the
    // control's code.
    if (kind == 0xFF) {
        return read_control(message);
    }
    if (message[1] != 1) {
        return broken("a message of version " + std::to_string(uint8_t(message[1])));
    }
    Cursor c(message.substr(2));
    switch (kind) {
    case 64:
        return read_frame(message);
    case 73:
        return read_incremental_frame(message);
    case 65: {
        // Two leading bytes and the 23 that header_text reads without a check of its own.
        if (message.size() != 25) {
            return broken("a header message");
        }
        return "65 header " + header_text(message.substr(2));
    }
    case 66: {
        uint32_t n = STANDIN_GET(uint32_t, c, "an event count");
        std::string out = "66 events " + std::to_string(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto text = c.string();
            if (!text) {
                return broken("an event text");
            }
            out += " " + std::string(*text);
        }
        return c.done() ? base::Result<std::string>(out) : broken("bytes after the events");
    }
    case 67: {
        auto text = c.string();
        uint8_t has = STANDIN_GET(uint8_t, c, "pointer feedback");
        // The text may have failed to read at this point, so it is tested here and the error is
        // returned only after the flag has been read as well.
        std::string out = "67 pointer " + (text ? quoted_bytes(*text) : std::string());
        if (!text || has > 1) {
            return broken("pointer feedback");
        }
        if (has) {
            auto claims = c.take(3);
            if (!claims) {
                return broken("a claim record");
            }
            out += " claims " + claim_text(*claims);
        }
        return c.done() ? base::Result<std::string>(out) : broken("bytes after the pointer feedback");
    }
    case 68: {
        auto text = c.string();
        if (!text || !c.done()) {
            return broken("a selection");
        }
        return "68 selection " + quoted_bytes(*text);
    }
    case 69: {
        uint64_t id = STANDIN_GET(uint64_t, c, "a point answer");
        auto claims = c.take(3);
        if (!claims || !c.done()) {
            return broken("a point answer");
        }
        return "69 point " + std::to_string(id) + " claims " + claim_text(*claims);
    }
    // Both releases carry a single 32-bit id. Only 72 changes the reader's state; 70 is just
    // reported.
    case 70:
    case 72: {
        uint32_t id = STANDIN_GET(uint32_t, c, "an id");
        if (!c.done()) {
            return broken("a release");
        }
        if (kind == 72) {
            // Erasing an id that is not stored does nothing, so a release of an unknown canvas is
            // still reported as usual.
            m_canvases.erase(id);
        }
        return std::to_string(kind) + (kind == 70 ? " release font " : " release canvas ") + std::to_string(id);
    }
    case 71: {
        uint32_t id = STANDIN_GET(uint32_t, c, "a canvas");
        uint32_t w = STANDIN_GET(uint32_t, c, "a canvas");
        uint32_t h = STANDIN_GET(uint32_t, c, "a canvas");
        auto section = c.string();
        if (!section || !c.done()) {
            return broken("a canvas");
        }
        // Dumped before it is stored, so m_canvases only ever receives sections that parsed to the
        // end.
        auto records = dump_canvas_section(*section);
        if (records.is_error()) {
            return records.error();
        }
        // A message for a known id replaces the old size and section as a whole. The section is
        // copied because it is a view into the message.
        m_canvases.insert_or_assign(id, CanvasContent { w, h, std::string(*section) });
        return "71 canvas " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h) + " "
            + records.value();
    }
    default:
        return broken("a message of kind " + std::to_string(kind));
    }
}

// Reads a complete frame: id, 23-byte header, content flag and, with content, an item section and
// a clip section. The members change only after both sections have passed their dumps, so a
// refused frame leaves the earlier base usable.
base::Result<std::string> RendererReader::read_frame(std::string_view message)
{
    Cursor c(message.substr(2));
    uint64_t id = STANDIN_GET(uint64_t, c, "a frame id");
    auto header = c.take(23);
    uint8_t content = STANDIN_GET(uint8_t, c, "a frame");
    // A failed take does not move the cursor, so the flag may have been read from header bytes;
    // testing the header first catches that before either value is used.
    if (!header || content > 1) {
        return broken("a frame");
    }
    std::string out = "64 frame " + std::to_string(id) + " " + header_text(*header);
    // A frame without content returns before the members are set. The next incremental frame must
    // therefore still name the last frame that had content.
    if (!content) {
        return c.done() ? base::Result<std::string>(out + " no content") : broken("bytes after a frame");
    }
    auto items = c.string();
    auto clip = c.string();
    if (!items || !clip || !c.done()) {
        return broken("a frame's sections");
    }
    auto item_text = dump_item_section(*items);
    auto clip_text = dump_clip_section(*clip);
    if (item_text.is_error()) {
        return item_text.error();
    }
    if (clip_text.is_error()) {
        return clip_text.error();
    }
    // Kept as a copy of the raw bytes, not as decoded items, because copy runs address it by byte
    // offset.
    m_last_section = std::string(*items);
    m_last_frame_id = id;
    m_clips.push_back(BASE_TRY(decode_clip_section(*clip)));
    // Only the "items N" line goes into the summary. With no items there is no newline, find gives
    // npos and substr takes the whole text.
    auto const first_line = item_text.value().substr(0, item_text.value().find('\n'));
    return out + " " + first_line + " " + clip_text.value();
}

// Rebuilds an item section from runs of new bytes and runs copied from the previous section, then
// checks it like a full one. With base ABCDEF, copy (0, 2), literal xy and copy (4, 2) give
// ABxyEF, a rebuilt length of 6. The clip is not incremental and comes whole.
base::Result<std::string> RendererReader::read_incremental_frame(std::string_view message)
{
    Cursor c(message.substr(2));
    uint64_t id = STANDIN_GET(uint64_t, c, "a frame id");
    auto header = c.take(23);
    uint64_t base = STANDIN_GET(uint64_t, c, "a base frame");
    uint32_t rebuilt_length = STANDIN_GET(uint32_t, c, "a rebuilt length");
    uint32_t runs = STANDIN_GET(uint32_t, c, "a run count");
    if (!header) {
        return broken("an incremental frame");
    }
    // Offsets have meaning only against the exact section they were made for, so the base must be
    // the last accepted frame with content, not just some earlier one.
    if (!m_last_section || base != m_last_frame_id) {
        return broken("an incremental frame without its base frame");
    }
    // Built apart from m_last_section, so all copy runs see the unchanged base and an error on the
    // way leaves it intact.
    std::string rebuilt;
    size_t copies = 0;
    for (uint32_t i = 0; i < runs; ++i) {
        uint8_t run_kind = STANDIN_GET(uint8_t, c, "a run");
        if (run_kind == 1) {
            auto bytes = c.string();
            if (!bytes) {
                return broken("a literal run");
            }
            rebuilt.append(*bytes);
        } else if (run_kind == 0) {
            uint32_t offset = STANDIN_GET(uint32_t, c, "a copy run");
            uint32_t length = STANDIN_GET(uint32_t, c, "a copy run");
            // Widened to 64 bits before adding: in 32 bits, offset 0xFFFFFFFF and length 2 would
            // wrap to 1 and pass. A copy of nothing is refused too, whereas a literal run may be
            // empty.
            if (length == 0 || uint64_t(offset) + length > m_last_section->size()) {
                return broken("a copy run outside the base frame");
            }
            rebuilt.append(*m_last_section, offset, length);
            ++copies;
        } else {
            return broken("a run kind");
        }
    }
    auto clip = c.string();
    // The announced length is compared only after all runs are joined, as a check on the result as
    // a whole.
    if (!clip || !c.done() || rebuilt.size() != rebuilt_length) {
        return broken("an incremental frame's end");
    }
    auto item_text = dump_item_section(rebuilt);
    auto clip_text = dump_clip_section(*clip);
    if (item_text.is_error()) {
        return item_text.error();
    }
    if (clip_text.is_error()) {
        return clip_text.error();
    }
    // From here the rebuilt section is the base, so incremental frames can follow one another
    // without a full frame between them.
    m_last_section = std::move(rebuilt);
    m_last_frame_id = id;
    // Cannot fail in practice, since dump_clip_section has already accepted the same bytes; the
    // section and id set just before therefore always go with a stored clip.
    m_clips.push_back(BASE_TRY(decode_clip_section(*clip)));
    auto const first_line = item_text.value().substr(0, item_text.value().find('\n'));
    return "73 frame " + std::to_string(id) + " on " + std::to_string(base) + " runs " + std::to_string(runs)
        + " copies " + std::to_string(copies) + " " + header_text(*header) + " " + first_line + " " + clip_text.value();
}

// Expects the two bytes that read has already checked for. Controls are only reported and change
// none of the reader's members.
base::Result<std::string> RendererReader::read_control(std::string_view message)
{
    uint8_t const code = uint8_t(message[1]);
    Cursor c(message.substr(2));
    // These codes are numbered apart from the message kinds: control 64 has no body, while message
    // 64 is a frame.
    switch (code) {
    case 64:
    case 65:
        if (!c.done()) {
            return broken("a load control");
        }
        return code == 64 ? std::string("control 64 first ops") : std::string("control 65 loaded");
    case 66: {
        auto text = c.string();
        // Empty text is accepted, and 4096 bytes is the longest allowed, counted before escaping.
        if (!text || !c.done() || text->size() > 4096) {
            return broken("a fatal control");
        }
        return "control 66 fatal " + quoted_bytes(*text);
    }
    case 67: {
        uint8_t tag = STANDIN_GET(uint8_t, c, "a tap record");
        auto payload = c.string();
        if (!payload || !c.done()) {
            return broken("a tap record");
        }
        // The payload must be complete, but only its size is reported, not its bytes.
        return "control 67 tap " + std::string(1, char(tag)) + " " + std::to_string(payload->size()) + " bytes";
    }
    case 68: {
        uint64_t counter = STANDIN_GET(uint64_t, c, "a cursor control");
        auto text = c.string();
        // Just two cursor names are accepted, compared byte for byte, so "Pointer" is an error.
        // This is also why the text can be printed without escaping.
        if (!text || !c.done() || (*text != "pointer" && *text != "auto")) {
            return broken("a cursor control");
        }
        return "control 68 cursor " + std::to_string(counter) + " " + std::string(*text);
    }
    case 69:
        return c.done() ? base::Result<std::string>(std::string("control 69 measured")) : broken("control 69");
    case 70: {
        uint64_t id = STANDIN_GET(uint64_t, c, "a click control");
        if (!c.done()) {
            return broken("a click control");
        }
        return "control 70 click " + std::to_string(id);
    }
    default:
        return broken("a control of code " + std::to_string(code));
    }
}

}
