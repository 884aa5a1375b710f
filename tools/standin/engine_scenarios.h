#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tools/standin/messenger.h"
#include "tools/standin/scenario.h"

namespace standin {

// The engine-stream side of the stand-in: opening engine streams and runtimes, starting
// widgets, sending every engine-stream input with valid and invalid payloads, answering
// the blocking requests (kinds 69 and 70) and checking what comes back. The scripts work
// on the messenger's side of any pipe, so that they also run against an in-process
// serve loop.

// The next frame, which must be of `kind` (and, when given, carry `text` first).
base::Result<OwnedFrame> expect_frame(Messenger& messenger, uint8_t kind, std::optional<std::string_view> text = {});
// The stream must end now.
base::Result<void> expect_stream_end(Messenger& messenger);
// Reads frames until one of `kind` (carrying `text` first, when given) arrives and answers
// it; the blocking requests met on the way (kinds 69 and 70) are answered with "{}", and
// every frame read lands in `seen` when given. An error when the stream ends first or the
// widget ends (kind 86) while another kind is awaited.
base::Result<OwnedFrame> receive_until(Messenger& messenger, uint8_t kind,
    std::optional<std::string_view> text = std::nullopt, std::vector<OwnedFrame>* seen = nullptr);
// Answers a blocking request of a widget's engine (kinds 69 and 70) with "{}", if `frame` is one.
void answer_blocking(Messenger& messenger, OwnedFrame const& frame);
// Reads until the stream ends, answering the blocking requests; the frames read.
base::Result<std::vector<OwnedFrame>> receive_to_end(Messenger& messenger);

// Host settings that every start may use.
inline constexpr std::string_view widget_settings
    = R"({"innerWidth":320,"innerHeight":480,"devicePixelRatio":2,"theme":"light"})";

// Sends the opening of an engine stream and expects it accepted.
base::Result<void> open_engine_stream(Messenger& messenger);
// Sends kinds 4 to 16 to `runtime`, each once with a valid payload, in kind order.
void send_engine_inputs(Messenger& messenger, uint32_t runtime);

// One runtime frame that ends the connection, and the connection's failure text.
struct MalformedEngineFrame {
    std::string_view name;
    uint8_t kind;
    // Sends the frame to the given runtime.
    std::function<void(Messenger& messenger, uint32_t runtime)> send;
    std::string failure;
};
// The runtime id the malformed frames go to.
inline constexpr uint32_t malformed_runtime = 4;
std::span<MalformedEngineFrame const> malformed_engine_frames();

enum class StartFirst { No, Yes };
// Opens an engine stream and runtime `malformed_runtime` (started first when asked),
// sends the malformed frame and expects the stream to end with nothing before.
base::Result<void> send_malformed_engine_frame(
    Messenger& messenger, MalformedEngineFrame const& frame, StartFirst start);

// With a script engine that turns {"host":...} events into host calls (the scripted test
// engine): every host call leaves as its kind, the query (69) and the report (70) wait
// for the answers 19 and 20, and bridge and wallet requests are answered by kind 17.
// Ends with the runtime closed and the messenger hung up; the stream must then end.
base::Result<void> engine_host_calls(Messenger& messenger);

// The scenarios against the program: inputs around a widget that runs the stand-in's
// bundles, and one malformed frame (`engine_malformed_scenario` gives any).
base::Result<void> engine_inputs(ScenarioRun& run);
base::Result<void> engine_malformed(ScenarioRun& run);
Scenario engine_malformed_scenario(MalformedEngineFrame const& frame);

}
