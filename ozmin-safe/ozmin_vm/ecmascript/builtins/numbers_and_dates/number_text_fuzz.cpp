// Round trips of number texts: the 8 bytes of the input as a double (and the next byte as a
// digit count) through Number::toString, toExponential, toPrecision(17) and the radix texts;
// the decimal forms must read back to the same double, and the radix texts must be
// well-formed in their alphabet.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"

namespace {

void check_reads_back(std::string const& text, double x)
{
    double back = ozmin::vm::string_to_number_double(text);
    if (std::bit_cast<uint64_t>(back) != std::bit_cast<uint64_t>(x) && !(x == 0 && back == 0)) {
        std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace ozmin::vm;
    if (size < 9) {
        return 0;
    }
    uint64_t bits = 0;
    std::memcpy(&bits, data, 8);
    double x = std::bit_cast<double>(bits);
    uint32_t digits = data[8] % 101;
    uint32_t radix = 2 + data[8] % 35;
    NumberTextBuffer decimal;
    format_number_decimal(decimal, x);
    std::string radix_text = format_number_radix(x, radix);
    if (!std::isfinite(x)) {
        return 0;
    }
    check_reads_back(std::string(decimal.view()), x);
    check_reads_back(format_number_exponential(x, std::nullopt), x);
    check_reads_back(format_number_precision(x, 17), x);
    std::string exponential = format_number_exponential(x, digits);
    std::string precision = format_number_precision(x, digits == 0 ? 1 : digits);
    (void)exponential;
    (void)precision;
    for (char c : radix_text) {
        bool ok = c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c < char('a' + int(radix) - 10));
        if (!ok) {
            std::abort();
        }
    }
    if (radix == 10 || std::trunc(x) != x || std::fabs(x) >= 0x1p53) {
        return 0;
    }
    // An integral double's radix text is exact: it reads back digit by digit.
    double value = 0;
    for (char c : radix_text) {
        if (c != '-') {
            value = value * radix + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
    }
    if (value != std::fabs(x)) {
        std::abort();
    }
    return 0;
}
