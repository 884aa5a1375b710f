#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/engine_stream/engine_handle.h"
#include "widget-sandbox/host/engine_stream/engine_runtime_state.h"
#include "widget-sandbox/host/engine_stream/forwarding_proxy.h"
#include "widget-sandbox/host/runtime_entry.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host {

// The engine runtime of one opened runtime: runs the widget's script engine on its
// script thread and forwards every host call to the messenger (`ForwardingProxy`).
// Inputs before the start are kept in order and replayed into the started engine ahead
// of its boot; inputs after the close are dropped; a second start is ignored.
//
// Thread affinity: the serve loop's thread calls everything but `probe` (the probe
// thread); the last reference may go on any thread, and its release stops and joins
// the script thread unless that is the releasing thread.
class ScriptEngineRuntime final : public EngineRuntime {
public:
    ScriptEngineRuntime(std::shared_ptr<EngineProcessLink> link, std::shared_ptr<OpeningRecord const> opening,
        std::shared_ptr<service_api::PlatformServices> platform, SandboxStart sandbox_start);
    ~ScriptEngineRuntime() override;
    ScriptEngineRuntime(ScriptEngineRuntime const&) = delete;
    ScriptEngineRuntime& operator=(ScriptEngineRuntime const&) = delete;

    void start(std::string source, HostConfig&& config) override;
    void queue_event(std::string event) override;
    void queue_activation(std::string event, int32_t gesture) override;
    void queue_frame(double frame_time) override;
    void queue_viewport(double inner_width, double inner_height, double device_pixel_ratio) override;
    void queue_resize(std::string entries) override;
    void queue_theme(std::string scheme, TextMap params) override;
    void queue_safe_area(SafeArea const& area) override;
    void set_chat_data(ChatPayload&& data) override;
    void queue_visibility(bool visible) override;
    void pause() override;
    void resume() override;
    void charge_cpu(double milliseconds) override;
    void end_widget(std::string reason) override;
    void answer_request(int64_t number, BridgeAnswer&& answer) override;
    std::string probe(std::string_view text) override;
    void close() override;

    // The step rule: dropped once closed, run at once against a running engine (outside
    // the state's lock), kept otherwise.
    void step(EngineStep action);
    // A new reference to the engine handle; null before a successful start.
    std::shared_ptr<EngineHandle> engine();
    // A new forwarding proxy over this runtime's link and request table.
    std::shared_ptr<ForwardingProxy> forwarding_proxy() const;

private:
    void close_runtime();
    double steady_milliseconds() const;

    std::shared_ptr<EngineProcessLink> const m_link;
    std::shared_ptr<OpeningRecord const> const m_opening;
    std::shared_ptr<service_api::PlatformServices> const m_platform;
    SandboxStart const m_sandbox_start;
    std::shared_ptr<EngineRuntimeState> const m_state;
};

// The factory of engine-stream runtimes whose script threads `sandbox_start` starts.
EngineRuntimeFactory script_engine_runtime_factory(SandboxStart sandbox_start);

// The sandbox start of a build without the widget's script engine: every start fails
// with "the widget runtime is not part of this build".
SandboxStart engineless_sandbox_start();

}
