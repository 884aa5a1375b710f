#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/global_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

class GlobalFunctions : public ::testing::Test {
protected:
    void SetUp() override { (void)create_realm(agent); }
    double parse_int(std::string const& text, int radix)
    {
        Value arguments[2] = { agent.heap.string_from_str(text), Value::integer(radix) };
        auto result = global_parse_int(agent, Value::undefined(), { arguments, 2 });
        EXPECT_FALSE(result.is_error());
        return number_value(agent.heap, *result);
    }

    Agent agent;
};

// Long digit strings convert exactly to the nearest double: decimal and hexadecimal digits
// against the C library's correctly rounded conversions, at lengths around every path
// (64-bit, the limb arithmetic, past the double range).
TEST_F(GlobalFunctions, parse_int_rounds_digit_strings_of_any_length_to_the_nearest_double)
{
    std::mt19937_64 random(19);
    int const lengths[] = { 1, 12, 13, 15, 16, 17, 18, 19, 20, 21, 25, 30, 40, 60, 100, 200, 308, 309, 310, 400 };
    for (int length : lengths) {
        for (int round = 0; round < 40; ++round) {
            std::string decimal;
            std::string hexadecimal;
            for (int i = 0; i < length; ++i) {
                decimal.push_back(char('0' + random() % 10));
                hexadecimal.push_back("0123456789abcdef"[random() % 16]);
            }
            // Ties: a 2^53 + 1 style pattern, half way between two doubles.
            if (round == 0 && length > 20) {
                hexadecimal = "20000000000001" + std::string(size_t(length - 14), '0');
            }
            SCOPED_TRACE(decimal + " " + hexadecimal);
            EXPECT_EQ(parse_int(decimal, 10), std::strtod(decimal.c_str(), nullptr));
            EXPECT_EQ(parse_int(hexadecimal, 16), std::strtod(("0x" + hexadecimal).c_str(), nullptr));
        }
    }
}

}

}
