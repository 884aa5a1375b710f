/*
 * Feeds raw fuzzer bytes to `check_storage_commit` as commit text, with no terminator or encoding
 * assumed, and measures each accepted kind again with `storage_size`; a refusal counts as a normal
 * outcome.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "widget-sandbox/sdk_policy/storage_commit.h"

using namespace widget_sandbox::sdk_policy;

// Whatever a commit hands over fits the budget of its kind.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const commit = check_storage_commit(text);
    if (commit) {
        BASE_CHECK(!commit->local || storage_size(*commit->local) <= storage_budget_bytes);
        BASE_CHECK(!commit->session || storage_size(*commit->session) <= storage_budget_bytes);
    }
    return 0;
}
