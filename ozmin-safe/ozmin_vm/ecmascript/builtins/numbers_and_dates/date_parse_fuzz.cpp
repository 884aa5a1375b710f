// Feeds arbitrary text to the date parser, under a host offset taken from the input: every
// answer is NaN or an integral time value within the TimeClip range, never an engine stop.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_parse.h"

namespace {

class FixedOffset final : public ozmin::vm::HostHooks {
public:
    explicit FixedOffset(double offset)
        : m_offset(offset)
    {
    }
    double local_time_zone_offset(double) const override { return m_offset; }

private:
    double m_offset;
};

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace ozmin::vm;
    double offset = size > 0 ? (double(data[0]) - 128) * 15 * 60000 / 8 : 0;
    FixedOffset hooks(offset);
    Agent agent;
    agent.host_hooks = &hooks;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    double t = parse_date_text(agent, text);
    if (!std::isnan(t) && (t != std::trunc(t) || std::fabs(t) > 8.64e15)) {
        std::abort();
    }
    return 0;
}
