#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

#include "base/check.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace widget_sandbox::host::testing {

// A frame with its strings copied out of the reader's buffer.
struct OwnedFrame {
    uint32_t runtime_id { 0 };
    uint8_t kind { 0 };
    int64_t integer { 0 };
    bool flag { false };
    std::vector<std::string> strings;
    std::vector<double> floats;
};

// The messenger's end of a socket pair for tests: sends in-kinds and reads out-kinds
// with the project's own frame code.
class FakeMessenger {
public:
    // Makes the pair; `service_end` receives the stream for the service side.
    FakeMessenger()
    {
        auto pair = stream::testing::make_socket_pair().release_value();
        m_service_end = std::make_shared<stream::testing::SocketStream>(pair.first);
        m_own = std::make_shared<stream::testing::SocketStream>(pair.second);
        m_writer = std::make_shared<stream::FrameWriter>(m_own);
        m_reader = std::make_unique<stream::FrameReader>(m_own, stream::ReaderSide::Out);
    }

    std::shared_ptr<stream::testing::SocketStream> service_end() const { return m_service_end; }

    bool send(uint32_t runtime, uint8_t kind, std::initializer_list<stream::FrameField> fields = {})
    {
        return m_writer->send_frame(runtime, kind, fields);
    }
    bool send_opening(uint8_t kind = stream::kind::open_engine_stream, int64_t version = 1,
        std::string_view build = "7004007", std::string_view validator = "v", std::string_view renderer = "r")
    {
        using stream::FrameField;
        return send(0, kind,
            { FrameField::integer(version), FrameField::text(build), FrameField::text("/* widget-sandbox */"),
                FrameField::text(validator), FrameField::text(renderer) });
    }
    // Raw bytes, for frames the writer would not make.
    bool send_raw(std::string_view bytes)
    {
        return m_own->write({ reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size() });
    }

    // The next frame from the service; nothing at the end of the stream. A reader
    // failure is a test failure.
    std::optional<OwnedFrame> next()
    {
        auto got = m_reader->read_frame(stream::frame_cap);
        if (got.is_error()) {
            m_last_error = got.error().text();
            return std::nullopt;
        }
        if (!*got) {
            return std::nullopt;
        }
        auto const& f = **got;
        OwnedFrame out { f.runtime_id, f.kind, f.integer, f.flag, {}, {} };
        auto signature = stream::frame_signature(f.kind);
        size_t strings = 0, floats = 0;
        for (char letter : signature->letters) {
            if (letter == 's') {
                out.strings.emplace_back(f.strings[strings++]);
            } else if (letter == 'f') {
                out.floats.push_back(f.floats[floats++]);
            }
        }
        return out;
    }
    std::string const& last_error() const { return m_last_error; }

    // Makes every later read give up after `bound` without a byte, as if the stream had
    // ended: a frame that never comes then fails the test at once instead of hanging it.
    void bound_reads(std::chrono::milliseconds bound)
    {
        timeval const limit { static_cast<time_t>(bound.count() / 1000),
            static_cast<suseconds_t>(bound.count() % 1000 * 1000) };
        BASE_CHECK(::setsockopt(m_own->fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0);
    }

    // Ends the messenger's side: the service reads the end of the stream.
    void hang_up() { ::shutdown(m_own->fd(), SHUT_WR); }

private:
    std::shared_ptr<stream::testing::SocketStream> m_service_end;
    std::shared_ptr<stream::testing::SocketStream> m_own;
    std::shared_ptr<stream::FrameWriter> m_writer;
    std::unique_ptr<stream::FrameReader> m_reader;
    std::string m_last_error;
};

}
