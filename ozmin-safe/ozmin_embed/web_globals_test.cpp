/*
 * Exercises the base64 globals by calling the two native functions directly with a hand-built
 * argument list, without running any script. Inputs go in as UTF-8 text and results are read back
 * as UTF-8, so a decoded byte of 0x80 or more shows up as two bytes in the expected strings.
 * Failures are judged by the thrown error object or by the termination message. The last two tests
 * change the agent's hooks or heap settings first and check that the limits are met inside the
 * call.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_embed/web_globals.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm::embedding {

namespace {

using Behaviour = JsResult<Value> (*)(Agent&, Value, ArgumentsList);

class WebGlobals : public ::testing::Test {
protected:
    // The string is made on the fixture agent's heap, so settings changed before the call, such as
    // the heap limit, are already in force when the argument is created.
    JsResult<Value> run(Behaviour behaviour, std::string_view input)
    {
        Value argument = agent.heap.string_from_str(input);
        return behaviour(agent, Value::undefined(), ArgumentsList(&argument, 1));
    }
    // Dereferences the result, so callers first assert that it is not an error.
    std::string text(JsResult<Value> const& result) { return testing::text_of(agent.heap, *result); }
    // The name, code and message of a thrown InvalidCharacterError.
    std::string describe_invalid_character(JsResult<Value> const& result)
    {
        // Needs an error result whose thrown value is an object.
        Object error = *Object::try_from(result.error().value);
        auto read = [&](std::string_view key) { return *get(agent, error, property_key_from_str(agent.heap, key)); };
        auto descriptor = *error.internal_get_own_property(agent, property_key_from_str(agent.heap, "code"));
        // A plain assignment would have made `code` enumerable, so the descriptor is checked as
        // well as the value.
        EXPECT_TRUE(
            descriptor && descriptor->writable == 1 && descriptor->enumerable == 0 && descriptor->configurable == 1);
        return testing::text_of(agent.heap, read("name")) + " " + std::to_string(read("code").inline_integer()) + " "
            + testing::text_of(agent.heap, read("message"));
    }

    // Declared before the realm, which is built from it and must be destroyed first.
    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(WebGlobals, atob_decodes_forgiving_base64)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // "YR==" shows that leftover bits are dropped: Y is 24 and R is 17, so the byte is 24 * 4 + 17
    // / 16 = 97, "a", and the low four bits of R are ignored. The NUL case needs an explicit
    // length, because a view made from the bare literal would end at its first NUL.
    Case const cases[] = {
        { "", "" },
        { " YW\nJj ", "abc" },
        { "YQ", "a" },
        { "YR==", "a" },
        { "YWI=", "ab" },
        { "////", "\xC3\xBF\xC3\xBF\xC3\xBF" },
        { "AAAA", std::string_view("\0\0\0", 3) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = run(atob, c.input);
        ASSERT_FALSE(result.is_error());
        EXPECT_EQ(text(result), c.expected);
    }
}

TEST_F(WebGlobals, atob_refuses_malformed_text_with_an_invalid_character_error)
{
    // Padding counts only when it completes a group of four, so "YWJj=" and "YQ=" keep a stray
    // "=". A lone "Y" carries six bits, too few for a byte.
    for (std::string_view input : { "YWJj=", "YQ=", "Y", "YW*j", "YW\xC3\xA9j", "=YWJ" }) {
        SCOPED_TRACE(input);
        auto result = run(atob, input);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(describe_invalid_character(result),
            "InvalidCharacterError 5 The string to be decoded is not correctly encoded");
    }
    // No argument reads as the text "undefined", nine characters.
    auto result = atob(agent, Value::undefined(), ArgumentsList());
    // Nine characters leave one over after two groups of four, which fails like "Y" above.
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(describe_invalid_character(result),
        "InvalidCharacterError 5 The string to be decoded is not correctly encoded");
}

TEST_F(WebGlobals, btoa_encodes_binary_strings)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // In the last case the UTF-8 text stands for the bytes 80 FF 01, which split into the six-bit
    // values 32, 15, 60 and 1: "gP8B".
    Case const cases[] = {
        { "", "" },
        { "a", "YQ==" },
        { "ab", "YWI=" },
        { "abc", "YWJj" },
        { "\xC3\xBF", "/w==" },
        { "\xC2\x80\xC3\xBF\x01", "gP8B" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = run(btoa, c.input);
        ASSERT_FALSE(result.is_error());
        EXPECT_EQ(text(result), c.expected);
    }
    // U+0100 is the first character that does not fit in a byte; U+20AC and the lone surrogate
    // U+D800 lie further out.
    for (std::string_view input : { "\xC4\x80", "\xE2\x82\xAC", "\xED\xA0\x80" }) {
        SCOPED_TRACE(input);
        auto result = run(btoa, input);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(describe_invalid_character(result), "InvalidCharacterError 5 String contains an invalid character");
    }
}

TEST_F(WebGlobals, round_trips_every_byte)
{
    std::string binary;
    for (int b = 0; b < 256; ++b) {
        if (b < 0x80) {
            binary.push_back(char(b));
        } else {
            // Two-byte UTF-8 form of U+0080 to U+00FF: 0xE9 becomes C3 A9.
            binary.push_back(char(0xC0 | (b >> 6)));
            binary.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    auto encoded = run(btoa, binary);
    ASSERT_FALSE(encoded.is_error());
    auto decoded = run(atob, text(encoded));
    ASSERT_FALSE(decoded.is_error());
    EXPECT_EQ(text(decoded), binary);
}

TEST_F(WebGlobals, a_large_input_charges_its_steps_and_meets_the_interrupt)
{
    testing::FunctionHostHooks hooks;
    int polls = 0;
    hooks.interrupt = [&] {
        ++polls;
        // Answering true asks for the script to be ended.
        return true;
    };
    agent.host_hooks = &hooks;
    // 3 MiB charge 3072 steps before decoding: more than a full budget, so the check runs.
    std::string input(3 << 20, 'A');
    auto result = run(atob, input);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(testing::thrown_message(agent, result.error()), "Script terminated: interrupted");
    EXPECT_EQ(polls, 1);
    // A small input charges a single step.
    Agent quiet;
    // A separate agent has its own budget, so the large run above cannot disturb the exact
    // remainder checked below.
    testing::TestRealm quiet_realm(quiet);
    Value argument = Value::small_string("YQ==");
    ASSERT_FALSE(atob(quiet, Value::undefined(), ArgumentsList(&argument, 1)).is_error());
    EXPECT_EQ(quiet.step_budget, 2046u);
}

TEST_F(WebGlobals, the_heap_limit_is_met_before_the_result_is_made)
{
    agent.heap_limit = 1000;
    agent.terminate_on_out_of_memory = true;
    // The recorded size is already above the limit of 1000, so the call has to fail before it
    // builds the 4000 characters that 3000 bytes encode to.
    agent.heap_size_at_last_collection = 2000;
    auto result = run(btoa, std::string(3000, 'a'));
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(testing::thrown_message(agent, result.error()), "Script terminated: out of memory");
}

}

}
