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

namespace standin::hosting {

// The hosting-stream side of the stand-in: opening hosting streams (kind 32) and
// runtimes, starting widgets (kind 33), sending the hosting in-kinds with valid and
// invalid payloads, answering the renderer's blocking requests (kind 97 with kind 36)
// and printing what comes back. The steps work on the messenger's side of any pipe, so
// that they also run against an in-process serve loop.

// Host settings and a theme setup that every start may use.
inline constexpr std::string_view widget_settings
    = R"({"innerWidth":320,"innerHeight":480,"devicePixelRatio":2,"theme":"dark","policy":"strict"})";
inline constexpr std::string_view theme_setup
    = R"({"theme":{"colorScheme":"dark","params":{"bg_color":"#101010"}},"stoppedLabel":"Stopped","validatedOps":true})";

// The next frame; kind-97 requests met on the way are answered with kind 36 carrying
// "answered " and the request's text, and every frame read lands in `seen` when given.
// An error when the stream ends or a frame of another kind than `kind` is not skipped:
// frames of the kinds in `skip` are passed over.
base::Result<OwnedFrame> receive_answering(
    Messenger& messenger, uint8_t kind, std::vector<OwnedFrame>* seen = nullptr, std::span<uint8_t const> skip = {});
// Reads until the stream ends, answering kind 97 on the way; the frames read.
base::Result<std::vector<OwnedFrame>> drain_to_end(Messenger& messenger);

// Sends the opening of a hosting stream and expects it accepted.
base::Result<void> open_hosting_stream(Messenger& messenger);
// Kind 33 with `widget_settings` and `theme_setup`.
void send_start(Messenger& messenger, uint32_t runtime, std::string_view source);
// Kinds 34 (theme), 10 (safe area), 12 (visibility) and 11 (chat data), valid payloads.
void send_hosting_inputs(Messenger& messenger, uint32_t runtime);

// One hosting frame that ends the connection, and the connection's failure text.
struct MalformedHostingFrame {
    std::string_view name;
    uint8_t kind;
    std::function<void(Messenger& messenger, uint32_t runtime)> send;
    std::string failure;
};
inline constexpr uint32_t malformed_runtime = 3;
std::span<MalformedHostingFrame const> malformed_hosting_frames();

// Scenarios against the program.
base::Result<void> hosting_inputs(ScenarioRun& run);
base::Result<void> hosting_malformed(ScenarioRun& run);

}
