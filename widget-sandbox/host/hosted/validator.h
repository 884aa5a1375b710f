#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "widget-sandbox/host/forward.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::host::hosted {

// The validator's fatal failure, filled by the validator context when it fails for good.
// Thread-safe.
class FatalSlot {
public:
    void set(std::string text)
    {
        std::lock_guard lock(m_lock);
        m_text = std::move(text);
    }
    std::optional<std::string> get() const
    {
        std::lock_guard lock(m_lock);
        return m_text;
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_text; // Guarded by m_lock.
};

// Relays a diagnostic (kind, text) of the validator or the engine to the host.
using DiagnosticRelay = std::function<void(std::string_view kind, std::string_view text)>;
// Takes the validator's running time, as the validator context measures it.
using ChargeHook = std::function<void(double)>;

// The validator's script context, booted on and used only by the "widget.validator"
// thread.
class ValidatorContext {
public:
    virtual ~ValidatorContext() = default;
    // The result text of the validator function `name` called with `arguments` as
    // strings; empty when the call produced no text.
    virtual std::string call(std::string_view name, std::vector<std::string> const& arguments) = 0;
    // "__v_nodeCount" as a 32-bit count: saturated, 0 for not-a-number or no number.
    virtual int32_t node_count() = 0;
    // Installs (or, with an empty hook, removes) the running-time report.
    virtual void set_charge_hook(ChargeHook hook) = 0;
};

// Boots the validator context on the validator thread with the colour scheme, the
// fatal slot, the opening's stamps and the host's relay; answers the context or the
// boot's failure text (such as "bundle-mismatch").
using ValidatorBooter = std::function<base::Result<std::unique_ptr<ValidatorContext>>(std::string_view scheme,
    std::shared_ptr<service_api::PlatformServices> platform, std::shared_ptr<FatalSlot> fatal,
    std::shared_ptr<OpeningRecord const> opening, DiagnosticRelay relay)>;

// What the validator thread owns: its context once booted.
struct ValidatorThreadState {
    std::unique_ptr<ValidatorContext> context;
};

// The booted validator: its thread and its fatal slot. Releasing the last reference
// stops the thread after the jobs posted before (the context goes with it). Every call
// blocks the caller until the validator thread answers; never call it on that thread.
class ValidatorHandle {
public:
    ValidatorHandle(jobs::JobThreadHandle<ValidatorThreadState> thread, std::shared_ptr<FatalSlot> fatal)
        : m_thread(std::move(thread))
        , m_fatal(std::move(fatal))
    {
    }

    // The function's answer; empty when it gave none or the thread is gone.
    std::string call(std::string_view name, std::vector<std::string> arguments = {});
    std::string rewrite_media_query(std::string_view query);
    // 0 when the thread is gone.
    int32_t node_count();
    // Waits until the validator thread took the hook (or dropped the job).
    void set_charge_hook(ChargeHook hook);
    std::optional<std::string> fatal() const { return m_fatal->get(); }

private:
    jobs::JobThreadHandle<ValidatorThreadState> m_thread;
    std::shared_ptr<FatalSlot> m_fatal;
};

}
