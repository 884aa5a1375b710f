/*
 * Implements the engine's string operations over WTF-8 text: joining, length and indexing in
 * UTF-16 units, slicing, comparison and own properties. Strings of up to seven bytes sit inline in
 * the Value; longer ones are heap records that own their bytes or are windows on a shared buffer.
 * Joining picks between those forms so that repeated appends can extend a buffer instead of
 * copying it, with the length and heap checks kept in separate functions that run before it.
 * UTF-16 positions in heap strings go through an index cell cached on the record. Surrogate halves
 * that meet at a seam must merge into one four-byte code point.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"

#include <algorithm>
#include <cstring>

namespace ozmin::vm {

namespace {

constexpr uint64_t max_string_bytes = 0x5FFFFFFFFFFFFD;
constexpr uint64_t max_script_string_bytes = 0x3FFFFFFF;
// From 256 bytes a joined text is stored as ConcatOwned, which makes it a candidate for extension
// in the next concatenation.
constexpr uint64_t concat_buffer_threshold = 256;
constexpr uint64_t checked_size = 4096;

// A lead surrogate, U+D800 to U+DBFF, is encoded as ED, A0 to AF, then one continuation byte, so
// the last three bytes decide. Shorter text has no room for one.
bool ends_with_lead_surrogate(std::string_view b)
{
    return b.size() >= 3 && uint8_t(b[b.size() - 3]) == 0xED && (uint8_t(b[b.size() - 2]) & 0xF0) == 0xA0;
}

bool starts_with_trail_surrogate(std::string_view b)
{
    return b.size() >= 3 && uint8_t(b[0]) == 0xED && (uint8_t(b[1]) & 0xF0) == 0xB0;
}

// Unsigned addition wraps on overflow, which leaves a sum smaller than `a`; the largest value is
// returned then, so later limit tests still refuse it.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? ~uint64_t(0) : a + b; }

// Runs `read(bytes)` over any string's text without freezing.
template<typename Read> auto with_string_text(Heap& heap, Value const& string, Read&& read)
{
    if (string.is_small_string()) {
        return read(string.small_string_text());
    }
    return with_record_text(heap.string_record(string), read);
}

// Tells whether a string can be the base of a shared-buffer concatenation: large joined texts and
// existing slices qualify, inline and plain owned strings do not.
bool is_extension_candidate(Heap& heap, Value string)
{
    if (!string.is_heap_string()) {
        return false;
    }
    auto storage = heap.string_record(string).storage();
    return storage == StringRecord::Storage::ConcatOwned || storage == StringRecord::Storage::Slice;
}

// Up to three bytes at one edge of a string, read without freezing it.
struct EdgeBytes {
    char bytes[3];
    uint8_t length;
    std::string_view view() const { return { bytes, length }; }
};

// Copies the edge out, since the text is handed only to the callback. Three bytes suffice because
// a surrogate half takes exactly three; a shorter string gives what it has and then fails the
// surrogate tests.
EdgeBytes edge_bytes(Heap& heap, Value const& string, bool last)
{
    return with_string_text(heap, string, [&](std::string_view text) {
        EdgeBytes edge {};
        size_t n = std::min<size_t>(3, text.size());
        std::memcpy(edge.bytes, last ? text.data() + text.size() - n : text.data(), n);
        edge.length = uint8_t(n);
        return edge;
    });
}

// Both orders give the same answer; `right_first` chooses which edge is read first, so that the
// second read is skipped when the first already rules a pair out.
bool has_surrogate_join(Heap& heap, Value const& a, Value const& b, bool right_first)
{
    if (right_first) {
        if (!starts_with_trail_surrogate(edge_bytes(heap, b, false).view())) {
            return false;
        }
        return ends_with_lead_surrogate(edge_bytes(heap, a, true).view());
    }
    if (!ends_with_lead_surrogate(edge_bytes(heap, a, true).view())) {
        return false;
    }
    return starts_with_trail_surrogate(edge_bytes(heap, b, false).view());
}

// A string from a finished buffer: inline, owned (below 256 bytes) or a concatenation product.
Value string_from_built_text(Heap& heap, std::string text)
{
    if (text.size() <= 7) {
        return Value::small_string(text);
    }
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    if (text.size() < concat_buffer_threshold) {
        return heap.string_from_owned_text(data, text.size(), text.size());
    }
    // Large texts are looked up before a record is made. On a hit the buffer has not been handed
    // to anything and is deleted here; on a miss the record takes it along with the hash from the
    // lookup.
    auto find = heap.string_table_find(text);
    if (find.found) {
        delete[] data;
        return *find.found;
    }
    return heap.create_string(
        StringRecord::owned(data, text.size(), text.size(), StringRecord::Storage::ConcatOwned, find.hash));
}

// Prefers a stored count, from the slice or from the index cell, and otherwise counts the text
// without storing the result.
uint64_t record_utf16_length(StringRecord& record)
{
    if (auto const* slice = record.text_slice()) {
        return slice->utf16_length;
    }
    if (auto const* cell = record.utf16_cell()) {
        return cell->utf16_length;
    }
    return with_record_text(record, [](std::string_view text) { return wtf8_utf16_units(text); });
}

// Joins by copying, after checking by hash whether the joined text already exists. The two texts
// are never put together for that lookup: text_equals_pair compares a record with both pieces, and
// an existing record is returned without allocating.
Value concat_flat(Heap& heap, Value a, Value b)
{
    auto const& hasher = heap.string_hasher();
    std::string a_copy, b_copy;
    std::string_view a_text = string_bytes(heap, a);
    std::string_view b_text = string_bytes(heap, b);
    // Small strings' bytes live in the local values; keep copies so the views stay valid.
    if (a.is_small_string()) {
        a_copy = a_text;
        a_text = a_copy;
    }
    if (b.is_small_string()) {
        b_copy = b_text;
        b_text = b_copy;
    }
    // The hash is polynomial: hash(ab) = hash(a) * power(length of b) + hash(b). A short `b` is
    // hashed onto `ha` directly, while a long one reuses its own hash through that identity.
    uint64_t ha = string_text_hash(heap, a);
    uint64_t hash;
    if (b_text.size() < concat_buffer_threshold) {
        hash = hasher.hash_bytes(ha, b_text);
    } else {
        hash = StringHasher::add_mod(StringHasher::mul_mod(ha, hasher.power(b_text.size())), string_text_hash(heap, b));
    }
    uint64_t length = a_text.size() + b_text.size();
    if (heap.string_table().group_count() != 0) {
        auto position = heap.string_table().find(hasher.table_key(hash), [&](uint32_t handle) {
            return heap.strings[HeapStringIndex::from_u32(handle)].text_equals_pair(a_text, b_text);
        });
        if (position) {
            return Value::heap(ValueTag::String, heap.string_table().slot(*position));
        }
    }
    char* data = new char[length];
    std::memcpy(data, a_text.data(), a_text.size());
    std::memcpy(data + a_text.size(), b_text.data(), b_text.size());
    auto storage = length > 255 ? StringRecord::Storage::ConcatOwned : StringRecord::Storage::Owned;
    return heap.create_string(StringRecord::owned(data, length, length, storage, hash));
}

// The shared-buffer path over `t`'s text, which must not be a window of a shared buffer (it
// may be the one about to grow); `t` itself is read only for its hash when prepending.
Value concat_extend_text(Heap& heap, Value s, std::string_view t_text, Value t, bool appending)
{
    auto const& hasher = heap.string_hasher();
    uint64_t hs = string_text_hash(heap, s);
    auto& record = heap.string_record(s);
    uint64_t s_length = record.byte_length();
    TextSlice const* s_slice = record.text_slice();
    uint64_t power_t = hasher.power(t_text.size());
    uint64_t hash, power;
    if (appending) {
        hash = hasher.hash_bytes(hs, t_text);
        // Zero stands for a power that is not known. Appending keeps it unknown, while prepending
        // can compute it from the byte length.
        power
            = s_slice != nullptr && s_slice->hash_power != 0 ? StringHasher::mul_mod(s_slice->hash_power, power_t) : 0;
    } else {
        uint64_t ht = string_text_hash(heap, t);
        hash = StringHasher::add_mod(StringHasher::mul_mod(ht, hasher.power(s_length)), hs);
        uint64_t power_s
            = s_slice != nullptr && s_slice->hash_power != 0 ? s_slice->hash_power : hasher.power(s_length);
        power = StringHasher::mul_mod(power_t, power_s);
    }
    uint64_t length = s_length + t_text.size();
    if (length > max_string_bytes) {
        engine_stop(texts::string_too_long);
    }
    // The counts can be added because callers take this path only when no surrogate pair forms at
    // the seam; a merged pair would change the bytes.
    uint64_t utf16 = record_utf16_length(record) + wtf8_utf16_units(t_text);

    TextSlice slice_storage { nullptr, 0, length, utf16, power };
    TextSlice* slice = &slice_storage;
    if (s_slice != nullptr) {
        SharedTextBuffer* buffer = s_slice->buffer;
        // a. Grow the whole-buffer string in place.
        if (buffer->try_extend_whole(s_slice->offset, s_length, t_text, appending)) {
            // The new slice needs its own reference to the buffer, beside the one that `s` holds.
            buffer->retain();
            slice->buffer = buffer;
            // Offsets may go negative: prepending 5 bytes to a window at offset 0 gives offset -5,
            // and the window of `s` keeps its offset.
            slice->offset = appending ? s_slice->offset : s_slice->offset - int64_t(t_text.size());
        } else {
            // b. The buffer may already hold t right beside this window.
            int64_t wanted = appending ? s_slice->offset + int64_t(s_length) : s_slice->offset - int64_t(t_text.size());
            bool adjacent = buffer->with_contents([&](std::string_view contents, int64_t base) {
                // `base` is the offset of the first stored byte, so subtracting it turns an offset
                // into a position: wanted -5 with base -5 is position 0.
                int64_t start = wanted - base;
                return start >= 0 && uint64_t(start) + t_text.size() <= contents.size()
                    && contents.substr(uint64_t(start), t_text.size()) == t_text;
            });
            if (adjacent) {
                buffer->retain();
                slice->buffer = buffer;
                slice->offset = appending ? s_slice->offset : wanted;
            }
        }
    }
    if (slice->buffer == nullptr) {
        // c. A new buffer holding both texts.
        slice->buffer = with_record_text(record, [&](std::string_view s_text) {
            return appending ? SharedTextBuffer::create(heap.shared_text_counters, s_text, t_text)
                             : SharedTextBuffer::create(heap.shared_text_counters, t_text, s_text);
        });
        slice->offset = 0;
    }
    return heap.string_from_record(StringRecord::slice(slice_storage, hash));
}

// The shared-buffer path: extends the candidate `s` by `t` on the right (appending) or left.
Value concat_extend(Heap& heap, Value s, Value t, bool appending)
{
    // A slice t is copied first: it may be a window of the buffer that is about to grow.
    // Other texts stay put (owned buffers never move; a small string lives in `t`).
    if (t.is_small_string()) {
        return concat_extend_text(heap, s, t.small_string_text(), t, appending);
    }
    if (heap.string_record(t).text_slice() != nullptr) {
        std::string t_copy = with_string_text(heap, t, [](std::string_view text) { return std::string(text); });
        return concat_extend_text(heap, s, t_copy, t, appending);
    }
    return concat_extend_text(heap, s, heap.string_record(t).text(), t, appending);
}

// Estimates the bytes that extending `s` would allocate. If its window covers the whole buffer,
// only the buffer's growth counts; otherwise a full copy of both texts plus 128 bytes is assumed.
uint64_t concat_memory_estimate(Heap& heap, Value s, uint64_t t_length)
{
    auto& record = heap.string_record(s);
    uint64_t s_length = record.byte_length();
    if (auto const* slice = record.text_slice()) {
        bool covers_whole = false;
        uint64_t growth = slice->buffer->growth_estimate(slice->offset, s_length, t_length, covers_whole);
        if (covers_whole) {
            return growth;
        }
    }
    return saturating_add(saturating_add(s_length, t_length), 128);
}

Thrown heap_limit_error(Agent& agent)
{
    if (!agent.terminate_on_out_of_memory) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::over_heap_limit);
    }
    // Only a running agent changes state, so an earlier interruption is kept and the message below
    // names it as the cause.
    if (agent.termination == TerminationState::Running) {
        agent.termination = TerminationState::OutOfMemory;
    }
    agent.step_budget = 1;
    return agent.throw_exception_with_message(ExceptionType::Error,
        agent.termination == TerminationState::Interrupted ? texts::terminated_interrupted : texts::terminated_oom);
}

}

// Keeps the buffer in the form where a surrogate pair is one four-byte sequence, even when its
// halves arrive in separate pieces; other joins are plain appends.
void Wtf8Buf::push_wtf8(std::string_view bytes)
{
    if (ends_with_lead_surrogate(m_bytes) && starts_with_trail_surrogate(bytes)) {
        size_t n = m_bytes.size();
        // Six bytes of two halves become four. For ED A0 BD followed by ED B8 80, the lead is
        // 0xD83D, the trail 0xDE00 and the code point 0x1F600.
        uint32_t lead = 0xD000 | ((uint32_t(uint8_t(m_bytes[n - 2])) & 0x3F) << 6) | (uint8_t(m_bytes[n - 1]) & 0x3F);
        uint32_t trail = 0xD000 | ((uint32_t(uint8_t(bytes[1])) & 0x3F) << 6) | (uint8_t(bytes[2]) & 0x3F);
        m_bytes.resize(n - 3);
        push_code_point(0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
        m_bytes.append(bytes.substr(3));
        return;
    }
    m_bytes.append(bytes);
}

// Surrogate values take the three-byte branch like other code points from 0x800 to 0xFFFF, which
// is how a lone half can be stored. Joining two halves is left to push_wtf8.
void Wtf8Buf::push_code_point(uint32_t cp)
{
    if (cp < 0x80) {
        m_bytes.push_back(char(cp));
    } else if (cp < 0x800) {
        m_bytes.push_back(char(0xC0 | (cp >> 6)));
        m_bytes.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        m_bytes.push_back(char(0xE0 | (cp >> 12)));
        m_bytes.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        m_bytes.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        m_bytes.push_back(char(0xF0 | (cp >> 18)));
        m_bytes.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        m_bytes.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        m_bytes.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// For an inline string the view points into `string` itself, so that Value must outlive the view.
// This is why the parameter is a reference and several callers first copy into a named local.
std::string_view string_bytes(Heap& heap, Value const& string)
{
    if (string.is_small_string()) {
        return string.small_string_text();
    }
    return heap.string_record(string).text();
}

uint64_t string_byte_length(Heap& heap, Value string)
{
    if (string.is_small_string()) {
        return string.small_string_length();
    }
    return heap.string_record(string).byte_length();
}

// Builds, once per record, a table from UTF-16 index to byte offset. A four-byte code point fills
// two entries, its offset and then 0 to mark the trail half. The bytes 61 F0 9F 98 80 give the map
// 0, 1, 0 and a length of 3. Pure ASCII text gets no map, since index and offset are equal.
Utf16IndexCell const& string_utf16_index_map(StringRecord& record)
{
    if (auto const* cell = record.utf16_cell()) {
        return *cell;
    }
    auto cell = std::make_unique<Utf16IndexCell>();
    with_record_text(record, [&](std::string_view text) {
        size_t i = 0;
        // OPTIMIZATION: the ASCII run is screened eight bytes at a time.
        for (; i + 8 <= text.size(); i += 8) {
            // The mask selects the top bit of each byte, which is set in all non-ASCII bytes; a
            // hit ends the fast run and the byte loop finds the exact place.
            uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080) != 0) {
                break;
            }
        }
        while (i < text.size() && uint8_t(text[i]) < 0x80) {
            ++i;
        }
        if (i == text.size()) {
            cell->utf16_length = text.size();
            cell->is_ascii = true;
            return 0;
        }
        // Everything before `i` is ASCII, so this byte must begin a code point; a continuation
        // byte here would shift the later entries.
        if ((uint8_t(text[i]) & 0xC0) == 0x80) {
            engine_stop(texts::non_ascii_starts_code_point);
        }
        cell->is_ascii = false;
        cell->map.reserve(text.size());
        for (size_t p = 0; p < i; ++p) {
            cell->map.push_back(p);
        }
        while (i < text.size()) {
            uint8_t lead = uint8_t(text[i]);
            size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            cell->map.push_back(i);
            if (width == 4) {
                cell->map.push_back(0);
            }
            i += width;
        }
        if (cell->map.size() > uint64_t(max_safe_integer)) {
            engine_stop(texts::string_too_long);
        }
        cell->map.shrink_to_fit();
        cell->utf16_length = cell->map.size();
        return 0;
    });
    record.set_utf16_cell(std::move(cell));
    return *record.utf16_cell();
}

namespace {

// Whether every byte is ASCII, eight bytes at a time.
bool ascii_bytes(std::string_view text)
{
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080) != 0) {
            return false;
        }
    }
    for (; i < text.size(); ++i) {
        if (uint8_t(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

}

bool string_is_ascii(Heap& heap, Value string)
{
    if (string.is_small_string()) {
        return ascii_bytes(string.small_string_text());
    }
    auto& record = heap.string_record(string);
    if (auto const* slice = record.text_slice()) {
        // A non-ASCII code point has more bytes than UTF-16 units (2 or 3 bytes for one unit, 4
        // for two), so the totals are equal only for pure ASCII.
        return slice->utf16_length == record.byte_length();
    }
    if (auto const* cell = record.utf16_cell()) {
        return cell->is_ascii;
    }
    bool ascii = with_record_text(record, [](std::string_view text) { return ascii_bytes(text); });
    if (ascii) {
        auto cell = std::make_unique<Utf16IndexCell>();
        cell->utf16_length = record.byte_length();
        record.set_utf16_cell(std::move(cell));
    }
    return ascii;
}

// Uses the cheapest source first: the slice's count, the cell, a scan for texts of up to 64 bytes,
// and beyond that the index map, which later index lookups can reuse.
uint64_t string_utf16_length(Heap& heap, Value string)
{
    if (string.is_small_string()) {
        return wtf8_utf16_units(string.small_string_text());
    }
    auto& record = heap.string_record(string);
    if (auto const* slice = record.text_slice()) {
        return slice->utf16_length;
    }
    if (auto const* cell = record.utf16_cell()) {
        return cell->utf16_length;
    }
    if (record.byte_length() <= 64) {
        auto text = record.text();
        bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
        if (ascii) {
            auto cell = std::make_unique<Utf16IndexCell>();
            cell->utf16_length = text.size();
            record.set_utf16_cell(std::move(cell));
            return text.size();
        }
        // A short non-ASCII text is counted on each call until something builds its map.
        return wtf8_utf16_units(text);
    }
    return string_utf16_index_map(record).utf16_length;
}

namespace {

// Decodes the WTF-8 code point at `offset`.
uint32_t decode_at(std::string_view text, size_t offset)
{
    // The offset must be the start of a complete code point: the lead byte alone decides how many
    // bytes are read, with no bounds test.
    uint8_t lead = uint8_t(text[offset]);
    auto cont = [&](size_t k) { return uint32_t(uint8_t(text[offset + k]) & 0x3F); };
    if (lead < 0x80) {
        return lead;
    }
    if (lead < 0xE0) {
        return ((lead & 0x1F) << 6) | cont(1);
    }
    if (lead < 0xF0) {
        return ((lead & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    return ((lead & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// Code points below 0x10000 are their own unit and `trail` does not matter. For 0x1F600 the lead
// is 0xD800 | 0x3D = 0xD83D and the trail 0xDC00 | 0x200 = 0xDE00.
uint16_t unit_of(uint32_t cp, bool trail)
{
    if (cp < 0x10000) {
        return uint16_t(cp);
    }
    if (cp > 0x10FFFF) {
        engine_stop(texts::surrogate_pair_char);
    }
    return trail ? uint16_t(0xDC00 | (cp & 0x3FF)) : uint16_t(0xD800 | ((cp - 0x10000) >> 10));
}

}

// `index` must be below the UTF-16 length. Inline strings are walked code point by code point,
// counting two units for four-byte ones; heap strings use the index cell.
uint16_t string_code_unit_at(Heap& heap, Value string, uint64_t index)
{
    if (string.is_small_string()) {
        auto text = string.small_string_text();
        uint64_t unit = 0;
        for (size_t i = 0; i < text.size();) {
            uint32_t cp = decode_at(text, i);
            uint8_t lead = uint8_t(text[i]);
            size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (unit == index) {
                return unit_of(cp, false);
            }
            if (width == 4 && unit + 1 == index) {
                return unit_of(cp, true);
            }
            unit += width == 4 ? 2 : 1;
            i += width;
        }
        BASE_UNREACHABLE();
    }
    auto& record = heap.string_record(string);
    auto text = record.text();
    // Index 0 needs no map, and it must not reach the test below, where offset 0 means a trail
    // half.
    if (index == 0) {
        return unit_of(decode_at(text, 0), false);
    }
    auto const& cell = string_utf16_index_map(record);
    if (cell.is_ascii) {
        return uint8_t(text[index]);
    }
    uint64_t offset = cell.map.at(index);
    if (offset == 0) {
        // The trail half of the pair whose lead is the previous entry.
        uint64_t lead_offset = index == 1 ? 0 : cell.map.at(index - 1);
        return unit_of(decode_at(text, lead_offset), true);
    }
    return unit_of(decode_at(text, offset), false);
}

namespace {

// The byte offset of UTF-16 index `index` (below the length), or none inside a pair.
std::optional<uint64_t> utf16_to_byte(Heap& heap, Value const& string, uint64_t index)
{
    if (index == 0) {
        return 0;
    }
    if (string.is_small_string()) {
        auto text = string.small_string_text();
        uint64_t unit = 0;
        for (size_t i = 0; i < text.size();) {
            if (unit == index) {
                return i;
            }
            uint8_t lead = uint8_t(text[i]);
            size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (width == 4 && unit + 1 == index) {
                return std::nullopt;
            }
            unit += width == 4 ? 2 : 1;
            i += width;
        }
        return text.size();
    }
    auto& record = heap.string_record(string);
    auto const& cell = string_utf16_index_map(record);
    if (cell.is_ascii) {
        return index;
    }
    if (index >= cell.map.size()) {
        return record.byte_length();
    }
    uint64_t offset = cell.map[index];
    // Index 0 returned earlier, so a stored 0 can only be the mark for the second half of a pair.
    if (offset == 0) {
        return std::nullopt;
    }
    return offset;
}

}

// Turns a unit range into a byte range, reporting cut pairs apart. In 61 F0 9F 98 80 62, whose
// units are a, D83D, DE00 and b, starting at 2 falls inside the pair: the bytes begin at 5 and
// front_unit is DE00. Ending at 2 sets end_byte to 1 and back_unit to D83D. Bounds past the length
// are clamped.
Utf16SliceBounds string_utf16_slice(Heap& heap, Value string, uint64_t start, uint64_t end)
{
    Utf16SliceBounds bounds {};
    uint64_t length = string_utf16_length(heap, string);
    if (auto byte = start >= length ? std::optional<uint64_t>(string_byte_length(heap, string))
                                    : utf16_to_byte(heap, string, start)) {
        bounds.start_byte = *byte;
    } else {
        // Only index 0 lacks a predecessor, and it always has a byte offset, so `start - 1` cannot
        // wrap. The pair takes four bytes, which puts the next code point at its offset plus 4.
        auto before = utf16_to_byte(heap, string, start - 1);
        engine_check(before.has_value(), texts::unreachable);
        bounds.start_byte = *before + 4;
        bounds.trail_in_front = true;
        bounds.front_unit = string_code_unit_at(heap, string, start);
    }
    if (end >= length) {
        bounds.end_byte = string_byte_length(heap, string);
    } else if (auto byte = utf16_to_byte(heap, string, end)) {
        bounds.end_byte = *byte;
    } else {
        auto before = utf16_to_byte(heap, string, end - 1);
        engine_check(before.has_value(), texts::unreachable);
        bounds.end_byte = *before;
        bounds.lead_behind = true;
        bounds.back_unit = string_code_unit_at(heap, string, end - 1);
    }
    return bounds;
}

std::vector<uint16_t> string_code_units_view(Heap& heap, Value string)
{
    Value local = string;
    auto text = string_bytes(heap, local);
    std::vector<uint16_t> units;
    if (text.empty()) {
        return units;
    }
    units.reserve(std::max<size_t>(3, (text.size() + 3) / 4) + 1);
    for (size_t i = 0; i < text.size();) {
        uint8_t lead = uint8_t(text[i]);
        size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t cp = decode_at(text, i);
        units.push_back(unit_of(cp, false));
        if (width == 4) {
            units.push_back(unit_of(cp, true));
        }
        i += width;
    }
    return units;
}

std::optional<Value> string_own_property_value(Heap& heap, Value string, PropertyKey key)
{
    if (key.is_integer()) {
        int64_t index = key.integer_value();
        // Negative keys, among them the -1 that canonical_numeric_index_string produces, name no
        // character.
        if (index < 0 || uint64_t(index) >= string_utf16_length(heap, string)) {
            return std::nullopt;
        }
        uint16_t unit = string_code_unit_at(heap, string, uint64_t(index));
        Wtf8Buf buffer;
        // A unit that is half of a pair becomes a lone surrogate of three bytes, so each result
        // fits inline.
        buffer.push_code_point(unit);
        return Value::small_string(buffer.bytes());
    }
    if (key.as_value() == Value::small_string("length")) {
        uint64_t length = string_utf16_length(heap, string);
        engine_check(length <= uint64_t(max_safe_integer), texts::string_length_over_safe);
        return Value::integer(int64_t(length));
    }
    return std::nullopt;
}

std::optional<PropertyDescriptor> string_get_own_property(Heap& heap, Value string, PropertyKey key)
{
    auto value = string_own_property_value(heap, string, key);
    if (!value) {
        return std::nullopt;
    }
    // In ECMAScript the character properties of a string are enumerable while length is not, and
    // neither can be written or reconfigured.
    bool index = key.is_integer();
    return PropertyDescriptor::data(*value, false, index, false);
}

bool string_equal(Heap& heap, Value a, Value b)
{
    if (a.is_small_string() || b.is_small_string()) {
        // Texts of up to seven bytes are kept inline, so an inline string cannot equal a heap
        // string and the bits decide. This holds only while every creator of strings keeps to that
        // rule.
        return a.bits() == b.bits();
    }
    if (a.index() == b.index()) {
        return true;
    }
    return string_record_text_equal(heap.string_record(a), heap.string_record(b));
}

int string_compare_utf16(Heap& heap, Value a, Value b)
{
    Value a_copy = a, b_copy = b;
    std::string a_text(string_bytes(heap, a_copy));
    std::string b_text(string_bytes(heap, b_copy));
    // WTF-8 byte order equals code-point order; it equals UTF-16 order except where a
    // supplementary code point (4-byte lead) meets a unit of U+E000 to U+FFFF.
    size_t n = std::min(a_text.size(), b_text.size());
    size_t i = 0;
    while (i < n && a_text[i] == b_text[i]) {
        ++i;
    }
    if (i == n) {
        return a_text.size() < b_text.size() ? -1 : a_text.size() > b_text.size() ? 1 : 0;
    }
    // Back up to the start of the differing code point.
    size_t start = i;
    // The bytes before `i` are equal, so the start found in `a_text` is valid for `b_text` too.
    while (start > 0 && (uint8_t(a_text[start]) & 0xC0) == 0x80) {
        --start;
    }
    uint32_t ca = decode_at(a_text, start);
    uint32_t cb = decode_at(b_text, start);
    // Comparing units makes U+1F600 sort before U+E000, as 0xD83D is less than 0xE000, although
    // its first byte F0 is greater than EE.
    uint16_t ua = unit_of(ca, false);
    uint16_t ub = unit_of(cb, false);
    if (ua != ub) {
        return ua < ub ? -1 : 1;
    }
    return unit_of(ca, true) < unit_of(cb, true) ? -1 : 1;
}

// `start` and `end` are byte offsets and must lie on code point boundaries, the end of the text
// included; a misplaced or reversed range stops the engine.
Value heap_string_substring(Heap& heap, Value string, uint64_t start, uint64_t end)
{
    Value local = string;
    auto text = string_bytes(heap, local);
    auto on_boundary
        = [&](uint64_t p) { return p == text.size() || (p < text.size() && (uint8_t(text[p]) & 0xC0) != 0x80); };
    if (start > end || !on_boundary(start) || !on_boundary(end)) {
        engine_stop(texts::substring_boundary);
    }
    return heap.string_from_str(std::string(text.substr(start, end - start)));
}

// Joins without running the script length or heap-limit checks; string_concat_check is the step
// that does so beforehand. Extending a left operand is tried first, then prepending to the right
// one, and building a fresh text comes last.
Value string_concat(Agent& agent, Value a, Value b)
{
    Heap& heap = agent.heap;
    // An empty side gives the other string itself.
    if (string_byte_length(heap, a) == 0) {
        return b;
    }
    if (string_byte_length(heap, b) == 0) {
        return a;
    }
    // The shared-buffer paths for an extension candidate.
    if (is_extension_candidate(heap, a) && !has_surrogate_join(heap, a, b, true)) {
        return concat_extend(heap, a, b, true);
    }
    if (is_extension_candidate(heap, b) && !has_surrogate_join(heap, a, b, false)) {
        return concat_extend(heap, b, a, false);
    }
    bool join = has_surrogate_join(heap, a, b, false);
    // Above 7 bytes, with no surrogate pair forming at the seam: the flat concatenation.
    if (!join && string_byte_length(heap, a) + string_byte_length(heap, b) > 7) {
        return concat_flat(heap, a, b);
    }
    // The seam changes: build the text.
    Wtf8Buf buffer;
    // A merged pair shrinks six bytes to four, so copying the two texts side by side would give
    // the wrong bytes; push_wtf8 merges as it appends. Results of up to seven bytes also come here
    // to be stored inline.
    buffer.push_wtf8(string_bytes(heap, a));
    buffer.push_wtf8(string_bytes(heap, b));
    return string_from_built_text(heap, buffer.release());
}

JsResult<void> string_length_check(Agent& agent, uint64_t n)
{
    if (n <= checked_size) {
        return {};
    }
    if (n > max_script_string_bytes) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::invalid_string_length);
    }
    if (!agent.heap_limit) {
        return {};
    }
    if (*agent.heap_limit < n) {
        return heap_limit_error(agent);
    }
    return agent.check_heap_allocation(n);
}

// Tests the limits for joining `a` and `b` and then the allocation it is expected to need,
// following the same choice of path as string_concat. The two must stay in step, or the estimate
// describes a different path from the one taken.
JsResult<void> string_concat_check(Agent& agent, Value a, Value b)
{
    Heap& heap = agent.heap;
    uint64_t la = string_byte_length(heap, a);
    uint64_t lb = string_byte_length(heap, b);
    if (la == 0 || lb == 0) {
        return {};
    }
    uint64_t g = saturating_add(la, lb);
    if (g <= checked_size) {
        return {};
    }
    if (g > max_script_string_bytes) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::invalid_string_length);
    }
    if (!agent.heap_limit) {
        return {};
    }
    if (*agent.heap_limit < g) {
        return heap_limit_error(agent);
    }
    // What the concatenation will allocate.
    uint64_t estimate = g;
    if (is_extension_candidate(heap, a)) {
        estimate = has_surrogate_join(heap, a, b, true) ? saturating_add(g, 128) : concat_memory_estimate(heap, a, lb);
    } else if (is_extension_candidate(heap, b)) {
        estimate = has_surrogate_join(heap, a, b, false) ? saturating_add(g, 128) : concat_memory_estimate(heap, b, la);
    }
    if (estimate <= checked_size) {
        return {};
    }
    return agent.check_heap_allocation(estimate);
}

// Appends a small string in the spare room of the buffer behind `a`. An empty Value means that
// nothing was done and the general path must take over, which also raises the errors.
Value string_append_in_room(Agent& agent, Value a, Value b)
{
    if (!a.is_heap_string() || !b.is_small_string()) {
        return Value();
    }
    Heap& heap = agent.heap;
    StringRecord const& record = heap.string_record(a);
    TextSlice const* s_slice = record.text_slice();
    std::string_view const t = b.small_string_text();
    // A piece that begins with a trail surrogate might merge with the end of `a`, so it is refused
    // without looking at the text of `a`.
    if (s_slice == nullptr || record.hash() == hash_unset || t.empty() || starts_with_trail_surrogate(t)) {
        return Value();
    }
    // A length that needs a check (an error, when it fails) takes the general road.
    uint64_t const g = s_slice->byte_length + t.size();
    if (g > checked_size && (g > max_script_string_bytes || (agent.heap_limit && *agent.heap_limit < g))) {
        return Value();
    }
    // This is the step that changes the shared buffer, so the refusals above come first.
    if (!s_slice->buffer->try_append_in_room(s_slice->offset, s_slice->byte_length, t)) {
        return Value();
    }
    // The table's group is far from the cache in a table of many fresh strings: its load
    // overlaps the appends. After the lock: the lock's exchange waits for every instruction
    // before it, and the hash steps are a long chain of multiplications.
    auto const [hash, key] = heap.appended_hash_and_key(record.hash(), b, t);
    auto const& hasher = heap.string_hasher();
    uint64_t const power
        = s_slice->hash_power != 0 ? StringHasher::mul_mod(s_slice->hash_power, hasher.small_power(t.size())) : 0;
    TextSlice const slice { s_slice->buffer, s_slice->offset, g, s_slice->utf16_length + wtf8_utf16_units(t), power };
    // `record` may move once the new record is appended: everything is read from it by now.
    return heap.string_from_slice(slice, hash, key);
}

JsResult<Value> string_concat_checked(Agent& agent, Value a, Value b)
{
    if (Value appended = string_append_in_room(agent, a, b); !appended.is_empty()) {
        return appended;
    }
    Heap& heap = agent.heap;
    // A script building a text by appending short pieces to its newest string: one pass over
    // the checks and the shared-buffer path, with the surrogate test on the piece's bytes.
    if (a.is_heap_string() && b.is_small_string()) {
        StringRecord const& record = heap.string_record(a);
        auto storage = record.storage();
        std::string_view t = b.small_string_text();
        if ((storage == StringRecord::Storage::Slice || storage == StringRecord::Storage::ConcatOwned)
            && !starts_with_trail_surrogate(t)) {
            if (t.empty()) {
                return a;
            }
            uint64_t g = record.byte_length() + t.size();
            if (g > checked_size) {
                if (g > max_script_string_bytes) {
                    return agent.throw_exception_with_message(ExceptionType::RangeError, texts::invalid_string_length);
                }
                if (agent.heap_limit && *agent.heap_limit < g) {
                    return heap_limit_error(agent);
                }
            }
            if (g > checked_size) {
                if (agent.heap_limit) {
                    uint64_t estimate = concat_memory_estimate(heap, a, t.size());
                    if (estimate > checked_size) {
                        OZMIN_TRY_VOID(agent.check_heap_allocation(estimate));
                    }
                }
            }
            return concat_extend_text(heap, a, t, b, true);
        }
    }
    OZMIN_TRY_VOID(string_concat_check(agent, a, b));
    return string_concat(agent, a, b);
}

// Joins a whole list. With `with_checks` false, a total above 4096 bytes yields none and nothing
// is built; with it true, the limit checks run before the large steps and may throw.
JsResult<std::optional<Value>> string_concat_list(Agent& agent, std::span<Value const> values, bool with_checks)
{
    Heap& heap = agent.heap;
    if (values.empty()) {
        return std::optional<Value>(Value::empty_string());
    }
    uint64_t total = 0;
    bool any_candidate = false;
    for (Value v : values) {
        total = saturating_add(total, string_byte_length(heap, v));
        any_candidate = any_candidate || is_extension_candidate(heap, v);
    }
    // Without the checks, a total large enough to need the heap check is not built here.
    if (!with_checks && total > checked_size) {
        return std::optional<Value>();
    }
    // Short texts are joined on the stack.
    if (total <= 64 && !any_candidate) {
        Wtf8Buf buffer;
        bool joined = false;
        for (Value v : values) {
            Value local = v;
            auto text = string_bytes(heap, local);
            if (text.empty()) {
                continue;
            }
            // Notes whether a pair merged across pieces; the stack result is then dropped and the
            // fold below rebuilds the text.
            joined = joined || (ends_with_lead_surrogate(buffer.bytes()) && starts_with_trail_surrogate(text));
            buffer.push_wtf8(text);
        }
        if (!joined) {
            auto const& text = buffer.bytes();
            return std::optional<Value>(text.size() < 8 ? Value::small_string(text) : heap.string_from_str(text));
        }
    }
    // Fold left to right.
    size_t first_candidate = values.size();
    for (size_t i = 0; i < values.size(); ++i) {
        if (is_extension_candidate(heap, values[i])) {
            first_candidate = i;
            break;
        }
    }
    size_t next;
    Value accumulator;
    if (first_candidate == 0) {
        accumulator = values[0];
        next = 1;
    } else {
        // The values before the first candidate are joined in one go: for a, b, c and a candidate
        // S, the buffer makes abc and the loop then adds S. A single head value is used as it is.
        auto head = values.subspan(0, first_candidate);
        if (total > checked_size && with_checks && head.size() >= 2) {
            uint64_t head_total = 0;
            for (Value v : head) {
                head_total = saturating_add(head_total, string_byte_length(heap, v));
            }
            OZMIN_TRY_VOID(string_length_check(agent, head_total));
        }
        if (head.size() == 1) {
            accumulator = head[0];
        } else if (head.size() == 2) {
            accumulator = string_concat(agent, head[0], head[1]);
        } else {
            Wtf8Buf buffer;
            for (Value v : head) {
                Value local = v;
                buffer.push_wtf8(string_bytes(heap, local));
            }
            accumulator = string_from_built_text(heap, buffer.release());
        }
        next = first_candidate;
    }
    for (size_t i = next; i < values.size(); ++i) {
        // Each step is checked against the accumulator as it has grown so far, because the total
        // alone does not tell what one step allocates.
        if (total > checked_size && with_checks) {
            OZMIN_TRY_VOID(string_concat_check(agent, accumulator, values[i]));
        }
        accumulator = string_concat(agent, accumulator, values[i]);
    }
    return std::optional<Value>(accumulator);
}

}
