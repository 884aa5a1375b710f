/*
 * Builds reason texts piece by piece, choosing each number's base from the text already written.
 */
#include "shell/lockdown_reason.h"

#include "base/failure_text_builder.h"
#include "shell/failure_texts.h"

namespace shell {

std::string reason(std::initializer_list<ReasonPart> parts)
{
    std::string result;
    for (auto const& part : parts) {
        if (!part.is_number) {
            base::append_text_value(result, part.text);
            continue;
        }
        // After "status 0x" the value 255 is written as "ff"; after "error " it is written as
        // "255".
        if (result.ends_with("0x")) {
            base::append_text_value(result, base::Hex { part.value });
        } else {
            base::append_text_value(result, part.value);
        }
    }
    return result;
}

std::string failed_call(std::string_view call, uint32_t last_error)
{
    return reason({ call, text::failed_error, uint64_t { last_error } });
}

}
