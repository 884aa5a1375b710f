#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "widget-sandbox/host/forward.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host {

// The runtime of an engine stream: the widget's script engine runs in this process and
// its host lives in the messenger. The serve loop makes one per opened runtime (kind 2)
// and the runtime frame delivery feeds it; inputs that arrive before the start are kept
// in order, inputs after the close are dropped.
//
// Thread affinity: every operation but `probe` is called on the serve loop's thread;
// `probe` on the runtime's probe thread. The last reference may go on the reaper thread.
//
// The records are passed by reference so that this header needs only their forward
// declarations; an operation taking `&&` consumes its record.
class EngineRuntime {
public:
    virtual ~EngineRuntime() = default;

    // Kind 3: starts the widget's script thread with its source and host settings.
    virtual void start(std::string source, HostConfig&& config) = 0;
    // Kinds 4 to 16: each is a step, run at once against a running engine, kept while
    // the engine has not started, dropped once the runtime is closed.
    virtual void queue_event(std::string event) = 0; // 4
    virtual void queue_activation(std::string event, int32_t gesture) = 0; // 5
    virtual void queue_frame(double frame_time) = 0; // 6
    virtual void queue_viewport(double inner_width, double inner_height, double device_pixel_ratio) = 0; // 7
    virtual void queue_resize(std::string entries) = 0; // 8
    virtual void queue_theme(std::string scheme, TextMap params) = 0; // 9
    virtual void queue_safe_area(SafeArea const& area) = 0; // 10
    virtual void set_chat_data(ChatPayload&& data) = 0; // 11
    virtual void queue_visibility(bool visible) = 0; // 12
    virtual void pause() = 0; // 13
    virtual void resume() = 0; // 14
    virtual void charge_cpu(double milliseconds) = 0; // 15
    // Kind 16, and the serve loop's way to end a widget whose probe thread failed.
    virtual void end_widget(std::string reason) = 0;
    // Kind 17: completes the bridge or wallet request of that number (unknown: dropped).
    virtual void answer_request(int64_t number, BridgeAnswer&& answer) = 0;
    // Kind 18: the probe's reply for `text`: "ERROR no runtime" when the runtime is
    // ended or has no script thread, else the evaluation on the script thread.
    virtual std::string probe(std::string_view text) = 0;
    // Kind 21 and the end of the connection: final; answers every waiting request.
    virtual void close() = 0;
};

// Makes the engine runtime of a newly opened runtime.
using EngineRuntimeFactory = std::function<std::shared_ptr<EngineRuntime>(std::shared_ptr<EngineProcessLink> link,
    std::shared_ptr<OpeningRecord const> opening, std::shared_ptr<service_api::PlatformServices> platform)>;

}
