/*
 * Checks a frame's fields against the signature of its kind, encodes the frame into a private
 * buffer and passes it to the stream in one call. A first pass over the fields finds the exact
 * size, and a second pass fills a buffer of that size, so the two must count each type alike.
 * Checking and encoding run outside the lock, so threads wait for each other only around the write
 * itself.
 */
#include "widget-sandbox/stream/frame_writer.h"

#include <cstring>
#include <memory>

#include "widget-sandbox/stream/frame_kinds.h"

namespace widget_sandbox::stream {

namespace {

void store_u32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

// Low half first, the order in which `load_u64` in the reader puts the value together.
void store_u64(uint8_t* out, uint64_t value)
{
    store_u32(out, uint32_t(value));
    store_u32(out + 4, uint32_t(value >> 32));
}

// A letter without a case matches no type, so `send_frame` refuses the field.
bool matches(char letter, FrameField::Type type)
{
    switch (letter) {
    case 's':
        return type == FrameField::Type::Text;
    case 'i':
        return type == FrameField::Type::Integer;
    case 'f':
        return type == FrameField::Type::Float;
    case 'b':
        return type == FrameField::Type::Flag;
    }
    return false;
}

}

FrameWriter::FrameWriter(std::shared_ptr<service_api::ByteStream> stream)
    : m_stream(std::move(stream))
{
}

bool FrameWriter::send_frame(uint32_t runtime_id, uint8_t kind, std::span<FrameField const> fields)
{
    // The fast path, without the lock.
    if (m_broken) {
        return false;
    }
    // The fields must be the kind's, and the frame within the cap.
    auto signature = frame_signature(kind);
    // Equal counts make `letters[i]` valid for each field in the loop below.
    if (!signature || fields.size() != signature->field_count) {
        return false;
    }
    // Starts with the runtime id and the kind. One text "x" makes 5 + 4 + 1 = 10, in a buffer of
    // 14 bytes. The sum is 64 bits wide, so a long text is caught by the cap and does not wrap.
    uint64_t size = 5;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!matches(signature->letters[i], fields[i].type())) {
            return false;
        }
        switch (fields[i].type()) {
        case FrameField::Type::Text:
            size += 4 + uint64_t { fields[i].text_value().size() };
            break;
        case FrameField::Type::Integer:
        case FrameField::Type::Float:
            size += 8;
            break;
        case FrameField::Type::Flag:
            size += 1;
            break;
        }
        if (size > frame_cap) {
            return false;
        }
    }
    // The whole frame in one buffer, encoded before the lock is taken.
    size_t const total = size + 4;
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(total);
    uint8_t* out = buffer.get();
    store_u32(out, uint32_t(size));
    store_u32(out + 4, runtime_id);
    out[8] = kind;
    out += 9;
    for (auto const& field : fields) {
        switch (field.type()) {
        case FrameField::Type::Text: {
            auto const text = field.text_value();
            store_u32(out, uint32_t(text.size()));
            // An empty view may hold a null pointer, which `memcpy` must not be given even for 0
            // bytes.
            if (!text.empty()) {
                std::memcpy(out + 4, text.data(), text.size());
            }
            out += 4 + text.size();
            break;
        }
        case FrameField::Type::Integer:
            store_u64(out, static_cast<uint64_t>(field.integer_value()));
            out += 8;
            break;
        case FrameField::Type::Float: {
            uint64_t bits;
            double const value = field.float_value();
            std::memcpy(&bits, &value, sizeof bits);
            store_u64(out, bits);
            out += 8;
            break;
        }
        case FrameField::Type::Flag:
            *out++ = field.flag_value() ? 1 : 0;
            break;
        }
    }
    // One write under the stream lock; the first failure breaks the writer for good.
    std::lock_guard lock(m_stream_lock);
    // Asked again, because another thread's write may have failed while this one was encoding or
    // waiting for the lock.
    if (m_broken) {
        return false;
    }
    if (!m_stream->write({ buffer.get(), total })) {
        // Set while the lock is held, so a sender waiting for it sees the flag and does not write
        // after a frame that may be cut short.
        m_broken = true;
        m_stream->shutdown();
        return false;
    }
    return true;
}

}
