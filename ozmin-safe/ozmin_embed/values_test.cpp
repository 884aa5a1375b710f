#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_embed/embed_texts.h"
#include "ozmin-safe/ozmin_embed/values.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm::embedding {

// gtest's printer of entry results.
void PrintTo(EntryResult const& result, std::ostream* out)
{
    *out << "kind " << int(result.kind) << " text \"" << result.text << "\" value " << int(result.value.kind) << " \""
         << result.value.text << "\" " << result.value.number;
}

namespace {

using Kind = EntryResult::Kind;

JsResult<Value> throw_type_error(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, "no");
}

JsResult<Value> interrupt_and_answer(Agent& agent, Value, ArgumentsList)
{
    agent.termination = TerminationState::Interrupted;
    return Value::small_string("N");
}

class ErrorText : public ::testing::Test {
protected:
    Value string(std::string_view text) { return agent.heap.string_from_str(text); }
    Value object_with(std::initializer_list<std::pair<std::string_view, Value>> properties)
    {
        Value object = realm.new_object();
        for (auto const& [name, value] : properties) {
            realm.define(object, name, value);
        }
        return object;
    }

    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(ErrorText, thrown_values_become_one_line_of_text)
{
    realm.define(realm.prototype(ProtoIntrinsics::TypeError), "name", string("TypeError"));
    Value type_error = agent.heap.create_error(ExceptionType::TypeError, Value::small_string("x"));
    Value with_stack = agent.heap.create_error(ExceptionType::TypeError, Value::small_string("x"));
    ASSERT_TRUE(*Object::try_from(with_stack)
                     ->internal_define_own_property(agent, property_key_from_str(agent.heap, "stack"),
                         PropertyDescriptor::data(string("at f (a.js:1)"), true, false, true)));
    Value throwing_to_string = object_with({ { "toString", realm.function(throw_type_error) } });
    Value symbol = Value::heap(ValueTag::Symbol, agent.heap.create_symbol(Value::small_string("s")).value());
    struct Case {
        char const* name;
        Value thrown;
        std::string expected;
    };
    Case const cases[] = {
        { "an error", type_error, "TypeError: x" },
        { "an error with a stack", with_stack, "TypeError: x\nat f (a.js:1)" },
        { "only a message", object_with({ { "message", Value::small_string("m") } }), "Error: m" },
        { "only a name", object_with({ { "name", Value::small_string("N") } }), "N: " },
        { "a name that is no string", object_with({ { "name", Value::integer(3) } }), "[object Object]" },
        { "a number", Value::integer(42), "42" },
        { "a symbol", symbol, "Symbol(s)" },
        { "undefined", Value::undefined(), "undefined" },
        { "a throwing toString", throwing_to_string, "[object Object]" },
        { "a lone surrogate", string("a\xED\xA0\x80"), "a\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            error_value_to_text(agent, Thrown { c.thrown }), EntryResult::of_kind(Kind::ScriptFailure, c.expected));
        EXPECT_EQ(agent.scoped_roots.length(), 0u);
    }
}

TEST_F(ErrorText, a_termination_wins_over_the_text)
{
    agent.termination = TerminationState::OutOfMemory;
    agent.step_budget = 1;
    EXPECT_EQ(error_value_to_text(agent, Thrown { Value::integer(1) }).kind, Kind::OutOfMemory);
    EXPECT_EQ(agent.termination, TerminationState::Running);
    EXPECT_EQ(agent.step_budget, 2048u);
    // A getter that ends the script while the text is built.
    Value object = realm.new_object();
    realm.define_getter(object, "name", realm.function(interrupt_and_answer));
    EXPECT_EQ(error_value_to_text(agent, Thrown { object }).kind, Kind::Interrupted);
}

TEST_F(ErrorText, the_heap_limit_range_error_is_out_of_memory_only_with_a_limit)
{
    Value error = object_with(
        { { "name", string("RangeError") }, { "message", string("Out of memory: allocation over the heap limit") } });
    EXPECT_EQ(error_value_to_text(agent, Thrown { error }),
        EntryResult::of_kind(Kind::ScriptFailure, "RangeError: Out of memory: allocation over the heap limit"));
    agent.heap_limit = 1 << 30;
    EXPECT_EQ(error_value_to_text(agent, Thrown { error }).kind, Kind::OutOfMemory);
}

TEST_F(ErrorText, completions_become_host_values)
{
    std::string long_text(5000, 'a');
    struct Case {
        char const* name;
        Value value;
        HostValue expected;
    };
    Case const cases[] = {
        { "a small string", Value::small_string("abc"), HostValue::of_text("abc") },
        { "a heap string", string("abcdefghij"), HostValue::of_text("abcdefghij") },
        { "a long string", string(long_text), HostValue::of_text(long_text) },
        { "an integer", Value::integer(7), HostValue::of_number(7) },
        { "a float", Value::small_f64_unchecked(0.5), HostValue::of_number(0.5) },
        { "a boolean", Value::boolean(true), HostValue::other() },
        { "an object", realm.new_object(), HostValue::other() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(completion_to_entry_result(agent, c.value), EntryResult::of_value(c.expected));
    }
    // A long string result is checked against the heap limit first.
    agent.heap_limit = 10;
    agent.terminate_on_out_of_memory = true;
    EXPECT_EQ(completion_to_entry_result(agent, string(long_text)).kind, Kind::OutOfMemory);
}

TEST(EmbeddingTexts, syntax_errors_and_stops_have_their_texts)
{
    EXPECT_EQ(syntax_error_text("Unexpected token"),
        EntryResult::of_kind(Kind::ScriptFailure, "SyntaxError: Unexpected token"));
    EXPECT_EQ(
        syntax_error_text(std::nullopt), EntryResult::of_kind(Kind::ScriptFailure, "SyntaxError: invalid script"));
    EXPECT_EQ(panic_payload_to_text(EngineStop("Agent is corrupted")), "Agent is corrupted");
    EXPECT_EQ(panic_payload_to_text(EngineStop("")), "the engine panicked");
    EXPECT_EQ(base::fill_text(texts::too_many_arguments, 64, "f"), "more than 64 arguments to f");
    EXPECT_EQ(base::fill_text(texts::context_stack_mismatch, size_t(2)),
        "assertion `left == right` failed\n  left: 2\n right: 1");
}

TEST(HostRawText, keeps_surrogates_and_replaces_other_invalid_sequences)
{
    Agent agent;
    struct Case {
        char const* name;
        std::string_view input;
        std::string_view expected;
    };
    Case const cases[] = {
        { "valid text", "h\xC3\xA9llo", "h\xC3\xA9llo" },
        { "a surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80" },
        { "a lone high surrogate", "\xED\xA0\xBDx", "\xED\xA0\xBDx" },
        { "a lone low surrogate", "x\xED\xB8\x80", "x\xED\xB8\x80" },
        { "a lone FF",
            "a\xFF"
            "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "a truncated sequence inside", "\xE2\x82z", "\xEF\xBF\xBDz" },
        { "an incomplete sequence at the end", "\xFF\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Value text = host_raw_text_to_string(agent, c.input);
        EXPECT_EQ(testing::text_of(agent.heap, text), c.expected);
    }
}

TEST(RepairUtf8, replaces_each_byte_that_begins_no_complete_sequence)
{
    struct Case {
        char const* name;
        std::string_view input;
        std::string_view expected;
    };
    Case const cases[] = {
        { "valid text", "a\xE2\x82\xAC", "a\xE2\x82\xAC" },
        { "a lone FF", "\xFF", "\xEF\xBF\xBD" },
        { "three bytes of a four-byte sequence",
            "\xF0\x9F\x98"
            "a",
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "a" },
        { "an encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repair_utf8(c.input), c.expected);
    }
}

}

}
