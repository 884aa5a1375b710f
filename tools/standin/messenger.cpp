/*
 * Speaks the frame protocol over one shared socket stream and prints a line for each frame, "->"
 * for sending and "<-" for receiving. The openings are ordinary frames for runtime 0 that go
 * through send, so they are logged in the same way.
 */
#include "tools/standin/messenger.h"

#include <sys/socket.h>

#include "tools/standin/bundle_texts.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace standin {

using widget_sandbox::stream::FrameField;

Messenger::Messenger(std::shared_ptr<widget_sandbox::stream::testing::SocketStream> pipe, Printer print)
    : m_pipe(pipe)
    , m_writer(pipe)
    , m_reader(pipe, widget_sandbox::stream::ReaderSide::Out)
    , m_print(std::move(print))
{
}

bool Messenger::send(uint32_t runtime, uint8_t kind, std::initializer_list<FrameField> fields)
{
    // A copy of the frame made only for the log. Texts and floats gather in the order given; of
    // integers and flags the last one is shown.
    OwnedFrame shown { runtime, kind, 0, false, {}, {} };
    for (auto const& field : fields) {
        switch (field.type()) {
        case FrameField::Type::Text:
            shown.strings.emplace_back(field.text_value());
            break;
        case FrameField::Type::Integer:
            shown.integer = field.integer_value();
            break;
        case FrameField::Type::Float:
            shown.floats.push_back(field.float_value());
            break;
        case FrameField::Type::Flag:
            shown.flag = field.flag_value();
            break;
        }
    }
    bool const sent = m_writer.send_frame(runtime, kind, fields);
    // Printed after the attempt, so that the line can tell whether the frame went out.
    m_print(std::string(sent ? "-> " : "-> (not sent) ") + describe_frame(shown));
    return sent;
}

bool Messenger::send_opening(uint8_t kind, std::string_view build)
{
    std::string_view const validator = kind == widget_sandbox::stream::kind::open_hosting_stream
        ? bundles::validator()
        : bundles::stamp_of(bundles::validator());
    return send_opening(kind, build, bundles::sandbox(), validator, bundles::stamp_of(bundles::renderer()));
}

bool Messenger::send_opening(uint8_t kind, std::string_view build, std::string_view sandbox, std::string_view validator,
    std::string_view renderer)
{
    // The leading 1 is the stream version; the order of the fields is part of the opening.
    return send(0, kind,
        { FrameField::integer(1), FrameField::text(build), FrameField::text(sandbox), FrameField::text(validator),
            FrameField::text(renderer) });
}

base::Result<std::optional<OwnedFrame>> Messenger::receive()
{
    auto got = m_reader.read_frame(widget_sandbox::stream::frame_cap);
    if (got.is_error()) {
        // Printed first, because release_error hands the error on to the caller.
        m_print("<- (undecodable) " + got.error().text());
        return got.release_error();
    }
    if (!*got) {
        m_print("<- (end of stream)");
        return std::optional<OwnedFrame> {};
    }
    OwnedFrame frame = own_frame(**got);
    m_print("<- " + describe_frame(frame));
    return std::optional<OwnedFrame>(std::move(frame));
}

// Closes the sending direction only, so receive can still read the frames that are on their way.
void Messenger::hang_up()
{
    ::shutdown(m_pipe->fd(), SHUT_WR);
    m_print("standin: the messenger closed its end of the pipe");
}

}
