#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tools/standin/messenger.h"
#include "tools/standin/renderer_reader.h"

namespace standin::renderer {

// The renderer's side of a hosting stream as the messenger sees it: kind 35 frames
// carrying the Open, platform inputs and controls; kind 97 requests answered with kind
// 36; every kind 96 message printed through the stand-in's own reader. The steps work on
// any messenger after a widget started on `runtime`, so the glue's tests run them against
// an in-process serve loop with doubles of the engine, the validator and the renderer.

// How the stand-in answers the renderer's requests.
enum class Answers : uint8_t { Valid, OneByteShort, WrongKind };

// A kind 97 request's answer (requests 96 to 100).
std::string answer_to(std::string_view request, Answers mode);

class RendererSide {
public:
    RendererSide(Messenger& messenger, uint32_t runtime, Answers answers = Answers::Valid)
        : m_messenger(messenger)
        , m_runtime(runtime)
        , m_answers(answers)
    {
    }

    void set_answers(Answers answers) { m_answers = answers; }
    // Answers the renderer's requests with `answer` instead of the fixed answers.
    void set_answerer(std::function<std::string(std::string_view request)> answer) { m_answerer = std::move(answer); }
    // The frames that `next` passes over (other kinds, other runtimes: the script's log,
    // diagnostics, another widget's requests) go to `sink`.
    void set_other_frames(std::function<void(OwnedFrame const&)> sink) { m_other = std::move(sink); }
    RendererReader const& reader() const { return m_reader; }
    RendererReader& reader() { return m_reader; }
    // A frame for this runtime that another reader of the same messenger met: `next`
    // takes it before reading on.
    void defer(OwnedFrame frame) { m_pending.push_back(std::move(frame)); }
    // Answers one request of this runtime now.
    void answer(std::string_view request);
    // Kind 35 with `bytes`.
    void send(std::string const& bytes);
    // The next kind 96 message as the reader's line, printed; requests met on the way are
    // answered, other kinds passed over.
    base::Result<std::string> next();
    // Sends a gesture query with a fresh id and reads up to its answer: every line read,
    // the answer's last.
    base::Result<std::vector<std::string>> up_to_barrier();

private:
    Messenger& m_messenger;
    uint32_t const m_runtime;
    Answers m_answers;
    std::function<std::string(std::string_view)> m_answerer;
    std::function<void(OwnedFrame const&)> m_other;
    RendererReader m_reader;
    std::deque<OwnedFrame> m_pending;
    uint64_t m_barrier { 1000 };
};

// The messages the steps send.
std::string open_control(double ratio);
std::string press_control(uint8_t code, uint64_t id);
std::string frame_tick(uint64_t frame_id, bool advance, uint8_t level);
std::string float_input(uint8_t kind, double value);
std::string pointer_input(uint32_t phase, double x, double y, bool mouse, uint32_t button);
std::string hover_input(uint32_t state, double x, double y);
std::string gesture_query(uint64_t id, double x, double y);

// renderer-open: the Open answered with a frame header.
base::Result<void> renderer_open(RendererSide& side);
// renderer-inputs: platform inputs 1 to 8 and controls 2, 3, 4 and 7, each followed by a
// gesture query as a barrier.
base::Result<void> renderer_inputs(RendererSide& side);

// One malformed message to the renderer and the fatal text that it gives.
struct MalformedRendererMessage {
    std::string_view name;
    std::string bytes;
    bool after_open;
    std::string failure;
};
std::span<MalformedRendererMessage const> malformed_renderer_messages();
// renderer-malformed: each malformed message on runtime `first_runtime` + its index, once
// started with `start`; each must give its text once as control 66.
base::Result<void> renderer_malformed(
    Messenger& messenger, uint32_t first_runtime, std::function<void(Messenger&, uint32_t)> const& start);

}
