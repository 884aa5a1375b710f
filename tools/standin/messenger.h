#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tools/standin/frame_log.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace standin {

// Where the stand-in's lines go.
using Printer = std::function<void(std::string_view line)>;

// The messenger's side of the pipe: sends in-kinds and reads out-kinds with the
// project's own frame code, printing one line per frame that passes either way.
class Messenger {
public:
    Messenger(std::shared_ptr<widget_sandbox::stream::testing::SocketStream> pipe, Printer print);

    // Sends a frame; false when it could not be sent.
    bool send(uint32_t runtime, uint8_t kind, std::initializer_list<widget_sandbox::stream::FrameField> fields = {});
    // The opening of an engine stream (kind 1) or a hosting stream (kind 32) with the
    // stand-in's bundles: the sandbox bundle whole, the renderer's stamp line, and the
    // validator's bundle whole on a hosting stream (an engine stream runs no validator, and
    // takes only its stamp line).
    bool send_opening(uint8_t kind, std::string_view build);
    // An opening carrying `sandbox`, `validator` and `renderer` as its three bundle texts.
    bool send_opening(uint8_t kind, std::string_view build, std::string_view sandbox, std::string_view validator,
        std::string_view renderer);

    // The next frame from Wickhelm; nothing at the end of the stream; an error when the
    // bytes do not decode or no frame came in time.
    base::Result<std::optional<OwnedFrame>> receive();
    // Closes the messenger's sending side: Wickhelm reads the end of its pipe.
    void hang_up();

    Printer const& print() const { return m_print; }

private:
    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> m_pipe;
    widget_sandbox::stream::FrameWriter m_writer;
    widget_sandbox::stream::FrameReader m_reader;
    Printer m_print;
};

// One-line stamps of the glue's numbers, for openings that carry no bundle code.
inline constexpr std::string_view first_bundle_stamp = "/* widget-sandbox version=1 protocol=1 sdk=1 profile=1 */";
inline constexpr std::string_view validator_stamp = "/* widget-sandbox version=1 protocol=1 sdk=1 profile=1 */";
inline constexpr std::string_view renderer_stamp = "/* widget-sandbox version=1 protocol=1 sdk=1 profile=1 */";

}
