#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "widget-sandbox/host/engine_stream/engine_handle.h"
#include "widget-sandbox/host/host_sink.h"

namespace widget_sandbox::host {

// An input for the engine: run at once against a running engine, kept until the start
// otherwise.
using EngineStep = std::function<void(EngineHandle& engine)>;

// The highest request number: the largest signed 64-bit value, the wire's limit.
inline constexpr uint64_t max_request_number = 9'223'372'036'854'775'807ULL;

// The state an engine runtime shares with its forwarding proxy. Every member is guarded
// by `lock`, which is held only to read or change them: steps, callbacks and sends run
// after it is released, so they may take it again.
struct EngineRuntimeState {
    std::mutex lock;
    // Guarded by lock.
    std::vector<EngineStep> kept;
    std::shared_ptr<EngineHandle> engine;
    uint64_t request_counter { 0 };
    std::map<uint64_t, AnswerCallback> requests;
    bool started { false };
    // Set by the close and by a failed start; never cleared.
    bool closed { false };

    // Numbers a new request and keeps its callback; none (and the callback called at
    // once with "unsupported") when closed or out of numbers.
    std::optional<uint64_t> register_request(AnswerCallback answer);
};

}
