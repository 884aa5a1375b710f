#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

struct Call {
    char const* method;
    std::vector<std::string> arguments;
};

// Methods that read their string from the front find byte offsets and count the units they
// pass; none of them builds the UTF-16 index map (8 bytes a unit) of a long non-ASCII text.
// Random access does, which shows the check can fail.
TEST(StringForwardScans, build_no_utf16_index_map_of_a_long_text)
{
    Agent agent;
    auto created = create_realm(agent);
    Value global = realm_global_object(agent.heap, created.realm);
    Value string = *get(agent, *Object::try_from(global), property_key_from_str(agent.heap, "String"));
    Value prototype = *get(agent, *Object::try_from(string), property_key_from_str(agent.heap, "prototype"));
    std::string text;
    while (text.size() < 64 * 1024) {
        text += "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82 widget, \xF0\x9F\x98\x80 ";
    }
    text += "tail";
    Call const scans[] = {
        { "indexOf", { "tail" } },
        { "indexOf", { "\xD0\xB4\xD0\xB6", "100" } },
        { "includes", { "absent" } },
        { "startsWith", { "\xD0\xB2" } },
        { "split", { ", " } },
        { "replace", { "tail", "end" } },
        { "replaceAll", { "widget", "W" } },
        { "trim", {} },
        { "toUpperCase", {} },
        { "normalize", {} },
        { "concat", { "!" } },
    };
    for (Call const& scan : scans) {
        SCOPED_TRACE(scan.method);
        // A fresh text each time, so that no earlier call left a map behind.
        Value subject = agent.heap.string_from_str(text + scan.method);
        // The arguments are short: inline strings, which no allocation moves.
        std::vector<Value> arguments;
        for (std::string const& argument : scan.arguments) {
            arguments.push_back(Value::small_string(argument));
        }
        Value method = *get(agent, *Object::try_from(prototype), property_key_from_str(agent.heap, scan.method));
        auto result = call(agent, method, subject, ArgumentsList(arguments.data(), uint32_t(arguments.size())));
        ASSERT_FALSE(result.is_error());
        EXPECT_EQ(agent.heap.string_record(subject).utf16_cell(), nullptr);
    }
    Value subject = agent.heap.string_from_str(text + "charAt");
    Value char_at = *get(agent, *Object::try_from(prototype), property_key_from_str(agent.heap, "charAt"));
    Value position[1] = { Value::integer(40000) };
    ASSERT_FALSE(call(agent, char_at, subject, ArgumentsList(position, 1)).is_error());
    EXPECT_NE(agent.heap.string_record(subject).utf16_cell(), nullptr);
}

// Pieces of an ASCII string cut by slice once its unit map exists (the first cut makes it,
// marked ASCII, and later cuts take byte offsets) agree with the text's own bytes: every start
// and end around both ends, short pieces (kept inline) and long ones.
TEST(StringPieces, pieces_of_an_ascii_string_with_its_unit_map_agree_with_its_bytes)
{
    Agent agent;
    auto created = create_realm(agent);
    Value global = realm_global_object(agent.heap, created.realm);
    Value string = *get(agent, *Object::try_from(global), property_key_from_str(agent.heap, "String"));
    Value prototype = *get(agent, *Object::try_from(string), property_key_from_str(agent.heap, "prototype"));
    Value slice = *get(agent, *Object::try_from(prototype), property_key_from_str(agent.heap, "slice"));
    Value char_at = *get(agent, *Object::try_from(prototype), property_key_from_str(agent.heap, "charAt"));
    std::string const text = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    Value subject = agent.heap.string_from_str(text);
    Value first[1] = { Value::integer(3) };
    ASSERT_FALSE(call(agent, char_at, subject, ArgumentsList(first, 1)).is_error());
    auto const* cell = agent.heap.string_record(subject).utf16_cell();
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->is_ascii);
    for (int64_t from = -2; from <= int64_t(text.size()) + 2; ++from) {
        for (int64_t to = -2; to <= int64_t(text.size()) + 2; ++to) {
            SCOPED_TRACE(::testing::Message() << "slice(" << from << ", " << to << ")");
            Value range[2] = { Value::integer(from), Value::integer(to) };
            auto piece = call(agent, slice, subject, ArgumentsList(range, 2));
            ASSERT_FALSE(piece.is_error());
            int64_t n = int64_t(text.size());
            int64_t a = from < 0 ? std::max<int64_t>(0, n + from) : std::min(from, n);
            int64_t b = to < 0 ? std::max<int64_t>(0, n + to) : std::min(to, n);
            std::string expected = b > a ? text.substr(size_t(a), size_t(b - a)) : "";
            Value got = *piece;
            EXPECT_EQ(std::string(string_bytes(agent.heap, got)), expected);
        }
    }
}

}

}
