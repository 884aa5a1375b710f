/*
 * Gathers the given platform, sandbox start and engine-runtime factory into one HostedPieces. The
 * pieces are callbacks stored for later, so building the set starts no runtime here.
 */
#include "widget-sandbox/host/hosted/product_pieces.h"

#include "widget-sandbox/host/engine_runtime/script_engine_runtime.h"
#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/host/hosted/engine_handle_engine.h"

namespace widget_sandbox::host::hosted {

HostedPieces product_hosted_pieces(
    std::shared_ptr<service_api::PlatformServices> platform, EngineRuntimeFactory engine_runtime, SandboxStart sandbox)
{
    HostedPieces pieces;
    pieces.platform = std::move(platform);
    pieces.validator = [](std::string_view, std::shared_ptr<service_api::PlatformServices>, std::shared_ptr<FatalSlot>,
                           std::shared_ptr<OpeningRecord const>,
                           DiagnosticRelay) -> base::Result<std::unique_ptr<ValidatorContext>> {
        return base::Error(std::string(host::texts::runtime_not_built_in));
    };
    pieces.sandbox = sandbox_starter_from(std::move(sandbox));
    pieces.engine_runtime = std::move(engine_runtime);
    pieces.forwarding
        = [](std::shared_ptr<EngineProcessLink>, std::shared_ptr<EngineRuntime> runtime) -> std::shared_ptr<HostSink> {
        // The proxy exists only on a ScriptEngineRuntime. For another kind of runtime, or a null
        // one, the cast gives null and the answer is a null sink, which the caller must be ready
        // for.
        auto script = std::dynamic_pointer_cast<ScriptEngineRuntime>(runtime);
        return script ? script->forwarding_proxy() : nullptr;
    };
    return pieces;
}

}
