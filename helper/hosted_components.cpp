#include "helper/hosted_components.h"

#include "helper/handle_backed_script_engine.h"
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"
#include "widget-sandbox/host/host_texts.h"

namespace helper {

host::hosted::HostedComponents product_hosted_components(
    std::shared_ptr<widget_sandbox::service_api::PlatformServices> platform, host::EngineRuntimeFactory engine_runtime,
    host::SandboxStart sandbox, std::optional<host::hosted::RendererFactory> renderer)
{
    host::hosted::HostedComponents components;
    components.platform = std::move(platform);
    components.validator
        = [](std::string_view, std::shared_ptr<widget_sandbox::service_api::PlatformServices>,
              std::shared_ptr<host::hosted::FatalSlot>, std::shared_ptr<host::OpeningRecord const>,
              host::hosted::DiagnosticRelay) -> base::Result<std::unique_ptr<host::hosted::ValidatorContext>> {
        return base::Error(std::string(host::texts::runtime_not_built_in));
    };
    components.sandbox = sandbox_starter_from(std::move(sandbox));
    components.renderer = std::move(renderer);
    components.engine_runtime = std::move(engine_runtime);
    components.forwarding = [](std::shared_ptr<host::EngineProcessLink>,
                                std::shared_ptr<host::EngineRuntime> runtime) -> std::shared_ptr<host::HostSink> {
        auto script = std::dynamic_pointer_cast<host::ScriptEngineRuntime>(runtime);
        return script ? script->forwarding_proxy() : nullptr;
    };
    return components;
}

}
