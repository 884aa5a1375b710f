#include "shell/lockdown_reason.h"

#include <charconv>

#include "shell/failure_texts.h"

namespace shell {

std::string reason(std::initializer_list<ReasonPart> parts)
{
    std::string result;
    for (auto const& part : parts) {
        if (!part.is_number) {
            result += part.text;
            continue;
        }
        bool const hexadecimal = result.ends_with("0x");
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, part.value, hexadecimal ? 16 : 10).ptr;
        result.append(digits, end);
    }
    return result;
}

std::string failed_call(std::string_view call, uint32_t last_error)
{
    return reason({ call, text::failed_error, uint64_t { last_error } });
}

}
