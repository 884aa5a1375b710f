// Fuzzes the handle-value parser of the command-line argument: a parsed value must
// print back to exactly the argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/check.h"
#include "shell/adoption.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const argument(reinterpret_cast<char const*>(data), size);
    if (auto value = shell::parse_handle_value(argument)) {
        BASE_CHECK(*value != 0);
        BASE_CHECK(std::to_string(*value) == argument);
    }
    return 0;
}
