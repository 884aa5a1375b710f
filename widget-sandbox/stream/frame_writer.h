#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "widget-sandbox/service_api/byte_stream.h"

namespace widget_sandbox::stream {

// One value handed to the writer: a borrowed byte string, an integer, a double or a flag.
class FrameField {
public:
    enum class Type { Text, Integer, Float, Flag };

    static FrameField text(std::string_view value) { return FrameField(Type::Text, value, 0, 0.0, false); }
    static FrameField integer(int64_t value) { return FrameField(Type::Integer, {}, value, 0.0, false); }
    static FrameField number(double value) { return FrameField(Type::Float, {}, 0, value, false); }
    static FrameField flag(bool value) { return FrameField(Type::Flag, {}, 0, 0.0, value); }

    Type type() const { return m_type; }
    std::string_view text_value() const { return m_text; }
    int64_t integer_value() const { return m_integer; }
    double float_value() const { return m_float; }
    bool flag_value() const { return m_flag; }

private:
    FrameField(Type type, std::string_view text, int64_t integer, double number, bool flag)
        : m_type(type)
        , m_text(text)
        , m_integer(integer)
        , m_float(number)
        , m_flag(flag)
    {
    }

    Type m_type;
    std::string_view m_text;
    int64_t m_integer;
    double m_float;
    bool m_flag;
};

// Encodes frames and writes each one whole, in a single `write` under the stream lock,
// so frames of different threads never interleave. Shared by every sender of a
// connection. Thread affinity: any thread.
class FrameWriter {
public:
    explicit FrameWriter(std::shared_ptr<service_api::ByteStream> stream);

    // True when the whole frame went to the stream's `write`; false when nothing was sent
    // (writer broken, unknown kind, fields that do not match the kind's signature, a
    // frame past the cap) or the write failed. A failed write breaks the writer and shuts
    // the stream down. The direction of the kind is not checked.
    bool send_frame(uint32_t runtime_id, uint8_t kind, std::span<FrameField const> fields);
    bool send_frame(uint32_t runtime_id, uint8_t kind, std::initializer_list<FrameField> fields)
    {
        return send_frame(runtime_id, kind, std::span<FrameField const>(fields.begin(), fields.size()));
    }

    // From here on every send answers false at once. Final.
    void mark_broken() { m_broken = true; }
    bool is_broken() const { return m_broken; }

private:
    std::shared_ptr<service_api::ByteStream> m_stream;
    // Guards the `write` call and the broken check made under it; holds no data.
    std::mutex m_stream_lock;
    std::atomic<bool> m_broken { false };
};

}
