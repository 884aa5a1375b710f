#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "widget-sandbox/host/forward.h"

namespace widget_sandbox::host {

// The runtime of a hosting stream: the widget's host, validator and renderer run in
// this process. Inputs that arrive before the host exists are deferred and replayed
// after the start; inputs after the close are dropped.
//
// Thread affinity: called on the serve loop's thread, except `probe` (the runtime's
// probe thread); the last reference may go on the reaper thread.
//
// The records are passed by reference so that this header needs only their forward
// declarations; an operation taking `&&` consumes its record.
class WidgetRuntime {
public:
    virtual ~WidgetRuntime() = default;

    virtual void start(std::string source, HostConfig&& config, ThemeSetup&& setup) = 0; // 33
    virtual void update_theme(Theme&& theme) = 0; // 34
    virtual void set_safe_area(SafeArea const& area) = 0; // 10
    virtual void set_chat_data(ChatPayload&& data) = 0; // 11
    virtual void set_visible(bool visible) = 0; // 12
    // Kind 16, and the serve loop's way to end a widget whose probe thread failed.
    virtual void end_widget(std::string reason) = 0;
    virtual void answer_request(int64_t number, BridgeAnswer&& answer) = 0; // 17
    // Kind 18 (answered by 87): "ERROR no runtime" without a usable runtime.
    virtual std::string probe(std::string_view text) = 0;
    virtual void deliver_text(std::string text) = 0; // 35
    // Kind 21 and the end of the connection: idempotent.
    virtual void close() = 0;
};

// Makes the widget runtime of a newly opened runtime on a hosting stream. Present when
// this process can host.
using RuntimeFactory = std::function<std::shared_ptr<WidgetRuntime>(
    std::shared_ptr<EngineProcessLink> link, std::shared_ptr<OpeningRecord const> opening)>;

}
