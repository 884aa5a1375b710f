#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace renderer::testing {

// A widget's document engine alone over the fake messenger, 200 px wide and at most 400 px
// high, styled on `master`, fed host batches through a shadow document.
struct EngineWidget {
    explicit EngineWidget(std::string_view master)
        : shadow(5)
    {
        auto [m, c] = document::testing::FakeMessenger::make();
        messenger = m;
        client = c;
        engine
            = std::make_unique<DocumentEngine>(c, brindle::document::make_shared_engine_context(), std::string(master));
        engine->viewport_width = 200;
        engine->maximum_height = 400;
        engine->container().set_platform_width(200, 1);
    }
    EngineWidget(EngineWidget const&) = delete;
    EngineWidget& operator=(EngineWidget const&) = delete;

    // Applies a batch to the shadow document and syncs the layout document to it.
    void apply(std::string_view batch)
    {
        shadow::testing::apply(shadow, host, batch);
        engine->sync_document(shadow, host, true);
    }

    std::shared_ptr<document::testing::FakeMessenger> messenger;
    std::shared_ptr<widget_sandbox::remote::RemoteClient> client;
    shadow::ShadowDocument shadow;
    shadow::testing::RecordingHost host;
    std::unique_ptr<DocumentEngine> engine;
};

}
