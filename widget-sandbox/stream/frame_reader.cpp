/*
 * Turns a byte stream into checked frames through one reusable buffer. `read_frame` asks `fill`
 * for the size field, checks the size, asks `fill` for the whole frame, steps past it and hands
 * its bytes to `decode`. The bytes between `m_position` and `m_end` are read but not yet consumed,
 * and may already belong to later frames. The strings of a decoded frame point into the buffer, so
 * they hold only until the next `read_frame`, which may move or replace those bytes.
 */
#include "widget-sandbox/stream/frame_reader.h"

#include <cstring>

#include "base/failure_text_builder.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/stream_texts.h"

namespace widget_sandbox::stream {

using base::fill_text;

namespace {

constexpr size_t common_buffer = 65536;
constexpr size_t size_field = 4;
// Four bytes of runtime id and one of kind, which the size field counts but its own four bytes it
// does not. This is therefore the smallest valid size.
constexpr uint32_t runtime_and_kind = 5;

// Little-endian: the bytes 05 00 00 00 give 5. Each byte is widened before its shift, because a
// plain `uint8_t` becomes a signed `int`, which a high byte shifted by 24 could overflow.
uint32_t load_u32(uint8_t const* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint64_t load_u64(uint8_t const* bytes) { return uint64_t(load_u32(bytes)) | uint64_t(load_u32(bytes + 4)) << 32; }

}

FrameReader::FrameReader(std::shared_ptr<service_api::ByteStream> stream, ReaderSide side)
    : m_stream(std::move(stream))
    , m_side(side)
{
}

// `usable` must be at least `m_end`, or the copy would run past the new room. The guard also skips
// the copy when there is no old buffer yet.
void FrameReader::resize_buffer(size_t usable)
{
    auto resized = std::make_unique_for_overwrite<uint8_t[]>(usable);
    if (m_end != 0) {
        std::memcpy(resized.get(), m_buffer.get(), m_end);
    }
    m_buffer = std::move(resized);
    m_usable = usable;
}

bool FrameReader::fill(size_t count)
{
    if (m_end - m_position >= count) {
        return true;
    }
    // Moves the unconsumed bytes to the front, so that the whole room behind them can be read
    // into. `memmove` is needed because the two ranges can overlap.
    if (m_position != 0) {
        size_t const unconsumed = m_end - m_position;
        if (unconsumed != 0) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_position, unconsumed);
        }
        m_position = 0;
        m_end = unconsumed;
    }
    // A buffer grown for a large frame goes back to 64 KiB on the next small need.
    if (count <= common_buffer && m_usable > common_buffer) {
        // The leftover fits: it is shorter than `count`, which is at most 64 KiB here.
        resize_buffer(common_buffer);
    }
    if (m_usable < count) {
        resize_buffer(count > common_buffer ? count : common_buffer);
    }
    while (m_end < count) {
        size_t const room = m_usable - m_end;
        // Asks for all the free room, not just the missing bytes, so one read can bring in several
        // small frames. The room is not zero here, since `m_end < count <= m_usable`.
        size_t got = m_stream->read({ m_buffer.get() + m_end, room });
        if (got == 0) {
            return false;
        }
        m_end += got > room ? room : got;
    }
    return true;
}

base::Result<std::optional<Frame>> FrameReader::read_frame(uint32_t cap)
{
    // The size field.
    if (!fill(size_field)) {
        // NOTE: A stream that fails between frames also ends here cleanly: the stream
        // answers 0 for both (see `ByteStream::read`).
        if (m_end == m_position) {

            return std::optional<Frame> {};
        }
        return texts::ended_inside_size;
    }
    // The size is checked before anything is consumed.
    uint32_t const size = load_u32(m_buffer.get() + m_position);
    // Keeps the subtraction in the `decode` call below from wrapping: a size of 5 leaves 0 field
    // bytes.
    if (size < runtime_and_kind) {
        return fill_text(texts::frame_too_small, uint64_t { size });
    }
    if (size > cap) {
        return fill_text(texts::frame_past_bound, uint64_t { size }, uint64_t { cap });
    }
    // The whole frame. The cap keeps `size + 4` far from overflow.
    if (!fill(size_t { size } + size_field)) {
        return texts::ended_inside_frame;
    }
    // Consumed before the content checks, so a failure below leaves the reader at the
    // next frame boundary.
    uint8_t const* frame = m_buffer.get() + m_position;
    // `frame` is taken after the last `fill`, which may have replaced the buffer. Moving the
    // position leaves the bytes in place for `decode`.
    m_position += size_t { size } + size_field;
    auto decoded = decode(load_u32(frame + 4), frame[8], frame + 9, size - runtime_and_kind);
    if (decoded.is_error()) {
        return decoded.release_error();
    }
    return std::optional<Frame>(decoded.release_value());
}

base::Result<Frame> FrameReader::decode(uint32_t runtime_id, uint8_t kind, uint8_t const* fields, size_t length) const
{
    unsigned const k = kind;
    // The kind must be known, come from this reader's other side and be addressed as
    // its level requires.
    auto signature = frame_signature(kind);
    if (!signature) {
        return fill_text(texts::unknown_kind, k);
    }
    if (signature->is_out != (m_side == ReaderSide::Out)) {
        return fill_text(texts::other_side, k);
    }
    if (signature->is_connection && runtime_id != 0) {
        return fill_text(texts::not_the_connection, k, runtime_id);
    }
    if (!signature->is_connection && runtime_id == 0) {
        return fill_text(texts::not_a_runtime, k);
    }
    // The fields in signature order.
    Frame out;
    out.runtime_id = runtime_id;
    out.kind = kind;
    size_t offset = 0;
    size_t string_index = 0;
    size_t float_index = 0;
    for (char letter : signature->letters) {
        // Cannot wrap, because each case checks `left` before it moves `offset`.
        size_t const left = length - offset;
        switch (letter) {
        case 'i':
        case 'f': {
            if (left < 8) {
                return fill_text(texts::field_past_end, k);
            }
            uint64_t const bits = load_u64(fields + offset);
            offset += 8;
            if (letter == 'i') {
                out.integer = static_cast<int64_t>(bits);
            } else {
                std::memcpy(&out.floats[float_index++], &bits, sizeof(double));
            }
            break;
        }
        case 's': {
            if (left < 4) {
                return fill_text(texts::field_past_end, k);
            }
            uint32_t const string_length = load_u32(fields + offset);
            // Compares by subtraction, so a huge length cannot overflow a sum. With 7 bytes left
            // and a length of 10, 3 < 10 refuses the field.
            if (left - 4 < string_length) {
                return fill_text(texts::field_past_end, k);
            }
            out.strings[string_index++]
                = std::string_view(reinterpret_cast<char const*>(fields + offset + 4), string_length);
            offset += 4 + size_t { string_length };
            break;
        }
        case 'b': {
            if (left < 1) {
                return fill_text(texts::field_past_end, k);
            }
            uint8_t const byte = fields[offset++];
            if (byte > 1) {
                return fill_text(texts::bad_bool, k, unsigned { byte });
            }
            out.flag = byte == 1;
            break;
        }
        default:
            BASE_UNREACHABLE();
        }
    }
    // Nothing may follow the last field.
    if (offset != length) {
        return fill_text(texts::bytes_after_fields, k);
    }
    // The kinds whose values have further bounds.
    if (kind == kind::user_activation && (out.integer < INT32_MIN || out.integer > INT32_MAX)) {
        return fill_text(texts::gesture_outside_int, k);
    }
    // Before `::` the name `kind` means the namespace, elsewhere the parameter.
    if ((kind == kind::probe || kind == kind::probe_answer) && out.integer < 1) {
        return fill_text(texts::sequence_below_one, k);
    }
    // In the signature `sbs` the flag stands between the strings, so `strings[1]` is the text
    // after it. A set flag with empty bytes is accepted.
    if (kind == kind::query_answer && !out.flag && !out.strings[1].empty()) {
        return fill_text(texts::binary_without_flag, k);
    }
    return out;
}

}
