#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/engine/script_context.h"
#include "widget-sandbox/host/hosted/validator.h"

namespace widget_sandbox::engine {

// The CPU time one validator call may use: the widget profile's limit of one task. A call
// past it (or past ten times it of wall-clock time) is interrupted and answers the empty
// text, which the host takes as a refusal.
inline constexpr double validator_call_cpu_ms = 500;

// The validator of one hosted widget: its own script context (256 MiB heap) with the
// validator bundle's `__kwValidator`, the wrapper's `__v_` globals and the native `__diag`.
// Thread affinity: the "widget.validator" thread that booted it.
class Validator final : public host::hosted::ValidatorContext {
public:
    // Boots the validator: context, `__diag`, the bundle stamps (a mismatch gives a
    // validator without globals and a "bundle-mismatch" report), the validator bundle, the
    // wrapper, `__v_create` with `scheme`. The failure text of the step that failed.
    static base::Result<std::unique_ptr<Validator>> boot(std::string_view scheme,
        std::shared_ptr<service_api::PlatformServices> platform, std::shared_ptr<host::hosted::FatalSlot> fatal,
        host::OpeningRecord const& opening, host::hosted::DiagnosticRelay relay);

    // The function's text answer; empty for any other value, an error (reported as
    // "validator-error") or a call past its deadline. The calls made for the script's own
    // requests report their CPU milliseconds to the charge hook.
    std::string call(std::string_view name, std::vector<std::string> const& arguments) override;
    int32_t node_count() override;
    void set_charge_hook(host::hosted::ChargeHook hook) override { m_charge = std::move(hook); }
    // Whether the validator bundle ran as an imported compiled script.
    bool bundle_ran_compiled() const { return m_bundle_compiled; }

private:
    Validator(std::unique_ptr<ScriptContext> context, std::shared_ptr<service_api::PlatformServices> platform,
        host::hosted::DiagnosticRelay relay);

    ScriptOutcome invoke(std::string_view name, std::vector<std::string> const& arguments);

    std::unique_ptr<ScriptContext> m_context;
    std::shared_ptr<service_api::PlatformServices> m_platform;
    host::hosted::DiagnosticRelay m_relay;
    host::hosted::ChargeHook m_charge;
    bool m_bundle_compiled { false };
};

// The hosted runtimes' validator booter: boots a `Validator` from the bundle texts of the
// connection's opening.
host::hosted::ValidatorBooter validator_booter();

}
