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

// A widget's script engine as the host runtime reaches it: the handle of the
// "widget.sandbox" thread with the engine's shared record and job queue. Every `queue_*`
// operation only posts a job to the script thread (nothing once the engine link is
// closed) and returns at once; `evaluate` waits for its answer.
//
// Releasing the handle (its last reference going) detaches the script thread's job
// queue from the engine's shared record, stops the thread after the jobs posted before
// and waits for it to end, except when released on the script thread itself.
// Thread-safe.
class EngineHandle {
public:
    virtual ~EngineHandle() = default;

    // Replaces the engine's host sink (none at first) and releases the one it held.
    virtual void set_host_sink(std::shared_ptr<HostSink> sink) = 0;
    // Posts the boot job: boot configuration, bundle checks, the widget's scripts.
    // False when the thread has stopped.
    virtual bool boot() = 0;

    virtual void queue_event(std::string event) = 0;
    virtual void queue_activation(std::string event, int32_t gesture) = 0;
    virtual void queue_frame(double frame_time) = 0;
    virtual void queue_viewport(double inner_width, double inner_height, double device_pixel_ratio) = 0;
    virtual void queue_resize(std::string entries) = 0;
    // The engine keeps the parameters that are colours and builds its theme event.
    virtual void queue_theme(std::string scheme, TextMap params) = 0;
    virtual void queue_safe_area(SafeArea const& area) = 0;
    // The widget policy's check of chat data, with the flag of the engine's shared
    // record: the record the chat-data job takes.
    virtual ChatPayload check_chat_data(ChatPayload data) = 0;
    // `data` has been through `check_chat_data`.
    virtual void queue_chat_data(ChatPayload data) = 0;
    virtual void queue_visibility(bool visible) = 0;
    // `now_ms`: the caller's steady clock in milliseconds.
    virtual void pause(double now_ms) = 0;
    virtual void resume(double now_ms) = 0;
    // Milliseconds of processor time spent for the widget outside its script (above 0).
    virtual void charge_cpu(double milliseconds) = 0;
    // Stops the engine once with `reason`; its end reaches the host sink's
    // `engine_stopped`. Later calls do nothing.
    virtual void terminate(std::string reason) = 0;
    // Evaluates `text` on the script thread as a debug probe and answers the text;
    // "ERROR no runtime" without a running engine or when the thread is gone.
    virtual std::string evaluate(std::string_view text) = 0;
    // The widget's memory account (the engine's meter slot), for memory that other threads
    // keep for the widget; empty when the engine has none. Any thread.
    virtual base::MemoryAccount memory_account() const { return {}; }
};

// How the script thread reports to the messenger: takes a JSON value and answers the
// messenger's answer text (empty when none came). Called on the script thread; may
// block until the answer.
using ReportSink = std::function<std::string(json::JsonValue const& report)>;

// Starts a widget's script thread ("widget.sandbox", 8 MiB stack) with the source
// text, the host settings, the connection's opening, the report sink and the platform
// services; returns once the thread runs. Answers the engine handle or the failure text.
using SandboxStart = std::function<base::Result<std::shared_ptr<EngineHandle>>(std::string source, HostConfig config,
    std::shared_ptr<OpeningRecord const> opening, ReportSink report,
    std::shared_ptr<service_api::PlatformServices> platform)>;

}
