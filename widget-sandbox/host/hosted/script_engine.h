#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/memory_account.h"
#include "base/result.h"
#include "widget-sandbox/host/forward.h"
#include "widget-sandbox/host/settings/host_config.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::json {
class JsonValue;
}

namespace widget_sandbox::host {
class HostSink;
}

namespace widget_sandbox::host::hosted {

// The widget's script engine on its "widget.sandbox" thread, as the host drives it.
// Every `queue_*`, `pause`, `resume`, `charge_cpu`, `boot` and `post_terminate` posts
// one job to the script thread and never waits; posts after the engine stopped are
// dropped. Thread-safe.
class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;

    // The text of evaluating `text` on the script thread (blocks until it answers);
    // "ERROR no runtime" when the engine is gone or busy.
    virtual std::string evaluate(std::string_view text) = 0;
    // Boots the widget: boot configuration, bundle checks, scripts, host functions.
    virtual void boot() = 0;
    virtual void queue_event(std::string event) = 0;
    // A user activation: the event's JSON and its gesture number.
    virtual void queue_activation(std::string event, uint32_t gesture) = 0;
    virtual void queue_frame(double time) = 0;
    virtual void queue_viewport(double inner_width, double inner_height, double device_pixel_ratio) = 0;
    virtual void queue_resize(std::string entries) = 0;
    // The engine keeps only the well-formed theme parameters.
    virtual void queue_theme(std::string scheme, TextMap params) = 0;
    virtual void queue_safe_area(SafeArea const& area) = 0;
    virtual void queue_visibility(bool visible) = 0;
    // The engine checks the chat data against its own permissions first.
    virtual void queue_chat_data(ChatPayload data) = 0;
    // The host's steady clock in milliseconds.
    virtual void pause(double milliseconds) = 0;
    virtual void resume(double milliseconds) = 0;
    // Processor milliseconds spent for the widget outside its script.
    virtual void charge_cpu(double milliseconds) = 0;
    // Stops the engine once with `reason` (a job on the script thread).
    virtual void post_terminate(std::string reason) = 0;
    // Replaces the sink the engine reports to (none at first).
    virtual void set_host_sink(std::shared_ptr<HostSink> sink) = 0;
    // Stops the script thread after the jobs posted before and waits for it to end,
    // except on the script thread itself.
    virtual void stop() = 0;
    // The widget's memory account, for memory the renderer keeps for the widget (its
    // canvases); empty when the engine has none.
    virtual base::MemoryAccount memory_account() const { return {}; }
};

// Writes `report` as JSON text and sends it to the messenger as a blocking kind-70
// request; answers the reply text.
using ScriptReport = std::function<std::string(json::JsonValue const& report)>;

// Starts the widget's "widget.sandbox" thread with its engine; answers once the thread
// runs, or the start's failure text.
using SandboxStarter = std::function<base::Result<std::shared_ptr<ScriptEngine>>(std::string source, HostConfig config,
    std::shared_ptr<OpeningRecord const> opening, ScriptReport report,
    std::shared_ptr<service_api::PlatformServices> platform)>;

}
