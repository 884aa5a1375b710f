#pragma once

#include <memory>
#include <mutex>

#include "widget-sandbox/host/engine_stream/engine_handle.h"
#include "widget-sandbox/host/hosted/script_engine.h"

namespace helper {

namespace host = widget_sandbox::host;

// The widget's script engine of a hosted runtime over the engine handle that engine
// streams use, so that one implementation of the widget engine serves both roles.
// `stop` drops this side's reference: the handle's release stops and joins the thread.
// Thread-safe.
class HandleBackedScriptEngine final : public host::hosted::ScriptEngine {
public:
    explicit HandleBackedScriptEngine(std::shared_ptr<host::EngineHandle> handle)
        : m_handle(std::move(handle))
    {
    }

    std::string evaluate(std::string_view text) override;
    void boot() override;
    void queue_event(std::string event) override;
    void queue_activation(std::string event, uint32_t gesture) override;
    void queue_frame(double time) override;
    void queue_viewport(double inner_width, double inner_height, double device_pixel_ratio) override;
    void queue_resize(std::string entries) override;
    void queue_theme(std::string scheme, host::TextMap params) override;
    void queue_safe_area(host::SafeArea const& area) override;
    void queue_visibility(bool visible) override;
    void queue_chat_data(host::ChatPayload data) override;
    void pause(double milliseconds) override;
    void resume(double milliseconds) override;
    void charge_cpu(double milliseconds) override;
    void post_terminate(std::string reason) override;
    void set_host_sink(std::shared_ptr<host::HostSink> sink) override;
    void stop() override;
    base::MemoryAccount memory_account() const override;

private:
    std::shared_ptr<host::EngineHandle> handle() const;

    mutable std::mutex m_lock;
    std::shared_ptr<host::EngineHandle> m_handle; // Guarded by m_lock.
};

// The script-thread start of a hosted runtime from the engine streams' one.
host::hosted::SandboxStarter sandbox_starter_from(host::SandboxStart start);

}
