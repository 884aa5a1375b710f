#include "widget-sandbox/host/hosted/product_pieces.h"

#include "widget-sandbox/host/host_texts.h"

namespace widget_sandbox::host::hosted {

HostedPieces product_hosted_pieces(
    std::shared_ptr<helper_ffi::PlatformServices> platform, EngineRuntimeFactory engine_runtime)
{
    HostedPieces pieces;
    pieces.platform = std::move(platform);
    pieces.validator = [](std::string_view, std::shared_ptr<helper_ffi::PlatformServices>, std::shared_ptr<FatalSlot>,
                           std::shared_ptr<OpeningRecord const>,
                           DiagnosticRelay) -> base::Result<std::unique_ptr<ValidatorContext>> {
        return base::Error(std::string(host::texts::runtime_not_built_in));
    };
    pieces.engine_runtime = std::move(engine_runtime);
    return pieces;
}

}
