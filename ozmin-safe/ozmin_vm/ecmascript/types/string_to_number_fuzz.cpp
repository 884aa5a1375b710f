// Feeds arbitrary text to the numeric parsers: StringToNumber must always answer, and
// StringToBigInt must answer or throw, never stop the engine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace ozmin::vm;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)string_to_number_double(text);
    // A fresh engine per input: the heap has no collector to give back what a run made,
    // and one engine kept across runs keeps every string the runs intern.
    Agent agent;
    agent.step_budget = UINT32_MAX;
    (void)string_to_bigint(agent, agent.heap.string_from_str(text));
    return 0;
}
