#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "widget-sandbox/service_api/byte_stream.h"
#include "widget-sandbox/stream/frame.h"

namespace widget_sandbox::stream {

// Which direction's kinds a reader accepts.
enum class ReaderSide {
    In, // kinds from the messenger, as Wickhelm reads
    Out, // kinds to the messenger, as the messenger reads
};

// Cuts and checks the frames of a byte stream. Thread affinity: one thread reads.
class FrameReader {
public:
    FrameReader(std::shared_ptr<service_api::ByteStream> stream, ReaderSide side);

    // The next frame; nothing when the stream ended between frames (a read that failed
    // there looks the same: see `ByteStream::read`); or one of

    // the reader's failure texts. `cap` is the largest accepted size field. After a
    // failure of the checks past the size, the reader stands at the next frame.
    base::Result<std::optional<Frame>> read_frame(uint32_t cap);

    // The bytes the buffer currently holds room for.
    size_t usable_length_for_testing() const { return m_usable; }

private:
    // Makes at least `count` unconsumed bytes available; false when the stream ended first.
    bool fill(size_t count);
    base::Result<Frame> decode(uint32_t runtime_id, uint8_t kind, uint8_t const* fields, size_t length) const;

    std::shared_ptr<service_api::ByteStream> m_stream;
    ReaderSide m_side;
    // Resizes the room to exactly `usable` bytes, keeping the bytes read so far.
    void resize_buffer(size_t usable);

    // The room into which reads land: 64 KiB in the common case, one frame while a
    // larger frame is read. NOTE: not zero-filled: no byte at or past `m_end` is read.
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_usable { 0 };
    size_t m_position { 0 };
    size_t m_end { 0 };
};

}
