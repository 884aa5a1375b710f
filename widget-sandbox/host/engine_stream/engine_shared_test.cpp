#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/thread.h"
#include "widget-sandbox/host/engine_stream/engine_shared.h"

// The script thread's context in these tests; the real engine is not linked here.
namespace widget_sandbox::host {
class WidgetEngine {
public:
    WidgetEngine(std::shared_ptr<EngineShared> shared, platform::ThreadId thread)
        : shared(std::move(shared))
        , thread(thread)
        , thread_name(platform::current_thread_name())
    {
    }
    std::shared_ptr<EngineShared> shared;
    platform::ThreadId thread;
    // Read in the constructor, so it is the name of the thread that ran the factory, not of the
    // one that looks at it later.
    std::string thread_name;
};
}

namespace widget_sandbox::host {
namespace {

TEST(SpawnSandbox, normalises_permissions_and_fills_the_script_thread_slot)
{
    struct Case {
        bool preview, is_copy, can_query, background, wallet;
        bool want_copy, want_query, want_background, want_wallet;
    };
    // The rows in turn: a preview with everything granted loses everything; a full grant without
    // preview stays whole; wallet alone is dropped because can_query is false; can_query alone is
    // kept and brings no other flag with it.
    Case const cases[] = {
        { true, true, true, true, true, false, false, false, false },
        { false, true, true, true, true, true, true, true, true },
        { false, false, false, false, true, false, false, false, false },
        { false, false, true, false, false, false, true, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.preview << c.is_copy << c.can_query << c.background << c.wallet);
        HostConfig config;
        config.context.preview = c.preview;
        config.context.is_copy = c.is_copy;
        config.context.can_query = c.can_query;
        config.context.background_query = c.background;
        config.context.wallet = c.wallet;
        // The platform may be null here because neither the spawn nor this engine calls it.
        auto spawned = spawn_sandbox<WidgetEngine>(
            config, nullptr, [](std::shared_ptr<EngineShared> const& shared, auto const&, platform::ThreadId thread) {
                return std::make_unique<WidgetEngine>(shared, thread);
            });
        ASSERT_TRUE(spawned.has_value());
        auto const& context = spawned->shared->config().context;
        EXPECT_EQ(context.is_copy, c.want_copy);
        EXPECT_EQ(context.can_query, c.want_query);
        EXPECT_EQ(context.background_query, c.want_background);
        EXPECT_EQ(context.wallet, c.want_wallet);
        EXPECT_EQ(spawned->shared->script_thread(), spawned->handle.shared());

        // The job writes to this local through a reference, so the test must wait on the future
        // before the case ends.
        std::promise<bool> checked;
        auto shared = spawned->shared;
        // The identity checks have to run inside the job, where the current thread is the script
        // thread; the same question asked from the test thread below gives false.
        ASSERT_TRUE(shared->post_to_script_thread([&checked, shared](WidgetEngine& engine) {
            checked.set_value(engine.shared == shared && engine.thread == platform::ThreadId::current()
                && shared->is_on_script_thread() && engine.thread_name == sandbox_thread_name);
        }));
        EXPECT_TRUE(checked.get_future().get());
        EXPECT_FALSE(shared->is_on_script_thread());
        spawned->handle.release();
        // The slot still holds the thread's shared state after the release, so this false comes
        // from the stopped thread and not from an empty slot.
        EXPECT_FALSE(shared->post_to_script_thread([](WidgetEngine&) {}));
    }
}

}
}
