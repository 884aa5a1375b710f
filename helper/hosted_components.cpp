/*
 * Gathers the parts a hosted runtime is built from into one component set, moving the caller's
 * platform, sandbox start, renderer factory and engine runtime factory into it.
 */
#include "helper/hosted_components.h"

#include "helper/handle_backed_script_engine.h"
#include "widget-sandbox/engine/validator.h"
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"

namespace helper {

host::hosted::HostedComponents product_hosted_components(
    std::shared_ptr<widget_sandbox::service_api::PlatformServices> platform, host::EngineRuntimeFactory engine_runtime,
    host::SandboxStart sandbox, std::optional<host::hosted::RendererFactory> renderer)
{
    host::hosted::HostedComponents components;
    components.platform = std::move(platform);
    components.validator = widget_sandbox::engine::validator_booter();
    components.sandbox = sandbox_starter_from(std::move(sandbox));
    components.renderer = std::move(renderer);
    components.engine_runtime = std::move(engine_runtime);
    components.forwarding = [](std::shared_ptr<host::EngineProcessLink>,
                                std::shared_ptr<host::EngineRuntime> runtime) -> std::shared_ptr<host::HostSink> {
        // A runtime that is not a ScriptEngineRuntime, or a null one, fails the cast and gives a
        // null sink, not an error.
        auto script = std::dynamic_pointer_cast<host::ScriptEngineRuntime>(runtime);
        return script ? script->forwarding_proxy() : nullptr;
    };
    return components;
}

}
