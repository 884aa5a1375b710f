#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// One inserted value of a reason: unsigned decimal, or lower-case hexadecimal
// without leading zeros when the piece before it ends in "0x".
struct ReasonPart {
    // Implicit on purpose: reasons are written as a list of pieces and values.
    ReasonPart(std::string_view piece)
        : text(piece)
    {
    }
    // Implicit on purpose: see above.
    ReasonPart(uint64_t number)
        : value(number)
        , is_number(true)
    {
    }

    std::string_view text;
    uint64_t value { 0 };
    bool is_number { false };
};

// Joins pieces and values into one reason text, each value written by
// `base::append_text_value`.
std::string reason(std::initializer_list<ReasonPart> parts);

// The reason for a failed system call: the call's name + " failed: error " + code.
std::string failed_call(std::string_view call, uint32_t last_error);

}
