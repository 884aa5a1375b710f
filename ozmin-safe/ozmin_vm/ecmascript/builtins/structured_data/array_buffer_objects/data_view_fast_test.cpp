#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/builtin_fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

// The DataView get and set fast entries against the methods they stand in for, called from C++
// on the same views and arguments: where an entry answers, the method gives the same value and
// leaves the same bytes; where the method throws, the entry declines.
namespace ozmin::vm {
namespace {

// The methods in the order of the fast ids from `data_view_first_fast_id`.
constexpr char const* method_names[20] = { "getInt8", "getUint8", "getInt16", "getUint16", "getInt32", "getUint32",
    "getFloat32", "getFloat64", "getBigInt64", "getBigUint64", "setInt8", "setUint8", "setInt16", "setUint16",
    "setInt32", "setUint32", "setFloat32", "setFloat64", "setBigInt64", "setBigUint64" };
constexpr uint32_t element_sizes[10] = { 1, 1, 2, 2, 4, 4, 4, 8, 8, 8 };

// An argument as the table writes it: an inline integer, a double (a heap or inline Number),
// a BigInt, a string, undefined, a Boolean, or left out.
struct Argument {
    enum Form { integer, number, bigint, string, undefined, boolean, absent } form;
    double x { 0 };
};

Value make(Heap& heap, Argument argument)
{
    switch (argument.form) {
    case Argument::integer:
        return Value::integer(int64_t(argument.x));
    case Argument::number:
        return number_from_f64(heap, argument.x);
    case Argument::bigint:
        return bigint_from_i64(heap, int64_t(argument.x));
    case Argument::string:
        return heap.string_from_str("7");
    case Argument::boolean:
        return Value::boolean(argument.x != 0);
    case Argument::undefined:
    case Argument::absent:
        break;
    }
    return Value::undefined();
}

// The arguments of one call, made anew before each call so that no heap value is held across
// the other call's allocations.
struct Call {
    Value values[3];
    uint32_t count { 0 };

    Call(Heap& heap, Argument offset, Argument second, Argument third)
    {
        for (Argument argument : { offset, second, third }) {
            if (argument.form == Argument::absent) {
                break;
            }
            values[count++] = make(heap, argument);
        }
    }
    ArgumentsList list() const { return ArgumentsList(values, count); }
};

// How the view under test is made and what happens to its buffer before the calls.
struct Scenario {
    char const* name;
    uint64_t buffer_length;
    std::optional<uint64_t> max_length; // resizable up to this
    uint64_t view_offset;
    std::optional<uint64_t> view_length; // none: to the end, tracking a resizable buffer
    enum Change { none, resize, detach } change { none };
    uint64_t new_length { 0 };
    // The view's byte count after the change; none when it lies out of bounds (or detached).
    std::optional<uint64_t> bytes_after;
};

class DataViewFast {
public:
    DataViewFast()
        : m_realm(create_realm(m_agent).realm)
        , m_scope(m_agent.scoped_roots)
        , m_prototype(m_agent.scoped_roots, read(read_global("DataView"), "prototype"))
    {
    }

    Agent& agent() { return m_agent; }
    Value read_global(char const* name) { return read(realm_global_object(m_agent.heap, m_realm), name); }
    Value read(Value object, char const* name)
    {
        return *get(m_agent, *Object::try_from(object), property_key_from_str(m_agent.heap, name));
    }
    Value method(uint32_t k) { return read(m_prototype.get(), method_names[k]); }

    // A buffer holding bytes 0x81, 0x92, 0xa3, ... and a DataView on it, changed as `scenario` says.
    std::pair<Value, Value> make_view(Scenario const& scenario)
    {
        Value buffer = *allocate_array_buffer(m_agent, scenario.buffer_length, std::nullopt, scenario.max_length);
        Rooted<Value> kept(m_agent.scoped_roots, buffer);
        std::span<uint8_t> bytes = array_buffer_bytes(m_agent.heap, buffer_index(buffer));
        for (uint64_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = uint8_t(0x81 + 0x11 * i);
        }
        Value arguments[3] = { buffer, Value::integer(int64_t(scenario.view_offset)), Value::undefined() };
        if (scenario.view_length) {
            arguments[2] = Value::integer(int64_t(*scenario.view_length));
        }
        Value view = *construct(m_agent, read_global("DataView"), ArgumentsList(arguments, 3));
        Rooted<Value> kept_view(m_agent.scoped_roots, view);
        if (scenario.change == Scenario::resize) {
            EXPECT_FALSE(array_buffer_resize(m_agent, buffer_index(kept.get()), scenario.new_length).is_error());
        } else if (scenario.change == Scenario::detach) {
            detach_array_buffer(m_agent.heap, buffer_index(kept.get()));
        }
        return { kept.get(), kept_view.get() };
    }

    std::vector<uint8_t> bytes_of(Value buffer)
    {
        std::span<uint8_t> bytes = array_buffer_bytes(m_agent.heap, buffer_index(buffer));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    void restore(Value buffer, std::vector<uint8_t> const& saved)
    {
        std::span<uint8_t> bytes = array_buffer_bytes(m_agent.heap, buffer_index(buffer));
        ASSERT_EQ(bytes.size(), saved.size());
        if (!saved.empty()) {
            std::memcpy(bytes.data(), saved.data(), saved.size());
        }
    }

private:
    static ArrayBufferIndex buffer_index(Value buffer) { return ArrayBufferIndex::from_u32(buffer.index()); }

    Agent m_agent;
    RealmIndex m_realm;
    RootScope m_scope;
    Rooted<Value> m_prototype;
};

using A = Argument;

TEST(DataViewFast, entries_answer_as_the_methods_do_or_decline)
{
    // clang-format off
    Scenario const scenarios[] = {
        { "fixed buffer, whole view", 16, std::nullopt, 0, std::nullopt, Scenario::none, 0, 16 },
        { "fixed buffer, inner view", 16, std::nullopt, 3, 9, Scenario::none, 0, 9 },
        { "empty view at the end", 16, std::nullopt, 16, std::nullopt, Scenario::none, 0, 0 },
        { "tracking view", 16, 32, 2, std::nullopt, Scenario::none, 0, 14 },
        { "tracking view, buffer shrunk", 16, 32, 2, std::nullopt, Scenario::resize, 8, 6 },
        { "tracking view, buffer grown", 16, 32, 2, std::nullopt, Scenario::resize, 32, 30 },
        { "tracking view, buffer shrunk below its offset", 16, 32, 6, std::nullopt, Scenario::resize, 4, std::nullopt },
        { "fixed view, buffer grown", 16, 32, 4, 8, Scenario::resize, 20, 8 },
        { "fixed view, buffer shrunk out of bounds", 16, 32, 4, 8, Scenario::resize, 10, std::nullopt },
        { "fixed view, buffer shrunk to its end", 16, 32, 4, 8, Scenario::resize, 12, 8 },
        { "detached buffer", 16, std::nullopt, 0, std::nullopt, Scenario::detach, 0, std::nullopt },
    };
    // clang-format on
    // The offsets relative to the view's byte count and the element size, plus fixed ones.
    enum Offset { first, second, last, one_past, at_end };
    std::vector<A> const fixed_offsets = { { A::integer, -1 }, { A::number, -0.0 }, { A::number, 1.5 },
        { A::number, NAN }, { A::integer, 9007199254740991.0 }, { A::number, 9007199254740992.0 }, { A::number, 1e300 },
        { A::number, -INFINITY }, { A::string }, { A::undefined } };
    std::vector<A> const flags
        = { { A::absent }, { A::undefined }, { A::boolean, 1 }, { A::boolean, 0 }, { A::integer, 0 }, { A::integer, 2 },
              { A::integer, -1 }, { A::number, 0.5 }, { A::number, NAN }, { A::string }, { A::bigint, 0 } };
    std::vector<A> const values
        = { { A::integer, 0x12345678 }, { A::integer, -1 }, { A::integer, 300 }, { A::integer, 1099511627776.0 + 3 },
              { A::integer, -9007199254740991.0 }, { A::number, 1.5 }, { A::number, -0.0 }, { A::number, NAN },
              { A::number, 1e20 }, { A::bigint, -2 }, { A::bigint, 5 }, { A::string }, { A::undefined } };

    uint64_t answered = 0;
    for (Scenario const& scenario : scenarios) {
        for (uint32_t k = 0; k < 20; ++k) {
            DataViewFast realm;
            Agent& agent = realm.agent();
            RootScope scope(agent.scoped_roots);
            auto [buffer_value, view_value] = realm.make_view(scenario);
            Rooted<Value> buffer(agent.scoped_roots, buffer_value);
            Rooted<Value> view(agent.scoped_roots, view_value);
            Rooted<Value> method(agent.scoped_roots, realm.method(k));
            bool const setter = k >= 10;
            // The entry the interpreter's fused call takes for this member.
            BuiltinFastCall const entry = builtin_fast_call_table()[data_view_first_fast_id + k];
            uint32_t const size = element_sizes[k % 10];
            bool const bigint_kind = k % 10 >= 8;
            uint64_t const bytes = scenario.bytes_after.value_or(0);
            std::vector<A> offsets = fixed_offsets;
            for (Offset at : { first, second, last, one_past, at_end }) {
                int64_t n = at == first ? 0
                    : at == second      ? 1
                    : at == last        ? int64_t(bytes) - int64_t(size)
                    : at == one_past    ? int64_t(bytes) - int64_t(size) + 1
                                        : int64_t(bytes);
                if (n >= 0) {
                    offsets.push_back({ A::integer, double(n) });
                }
            }
            std::vector<A> const setter_values = setter ? values : std::vector<A> { { A::absent } };
            for (A offset : offsets) {
                for (A value : setter_values) {
                    for (A flag : flags) {
                        A const second = setter ? value : flag;
                        A const third = setter ? flag : A { A::absent };
                        SCOPED_TRACE(std::string(scenario.name) + ", " + method_names[k] + ", offset form "
                            + std::to_string(offset.form) + " " + std::to_string(offset.x) + ", value form "
                            + std::to_string(value.form) + " " + std::to_string(value.x) + ", flag form "
                            + std::to_string(flag.form) + " " + std::to_string(flag.x));
                        std::vector<uint8_t> const before = realm.bytes_of(buffer.get());
                        // Twice: the first call may fill the view's place, the second finds it.
                        Call first_call(agent.heap, offset, second, third);
                        Rooted<Value> fast(agent.scoped_roots,
                            entry(agent, uint8_t(data_view_first_fast_id + k), view.get(), first_call.list()));
                        Call second_call(agent.heap, offset, second, third);
                        Rooted<Value> again(agent.scoped_roots,
                            entry(agent, uint8_t(data_view_first_fast_id + k), view.get(), second_call.list()));
                        ASSERT_EQ(fast.get().is_empty(), again.get().is_empty());
                        std::vector<uint8_t> const after_fast = realm.bytes_of(buffer.get());
                        realm.restore(buffer.get(), before);
                        Call general_call(agent.heap, offset, second, third);
                        auto general = call(agent, method.get(), view.get(), general_call.list());
                        std::vector<uint8_t> const after_general = realm.bytes_of(buffer.get());
                        // The entries answer every call in bounds that needs no conversion.
                        bool const in_bounds = scenario.bytes_after && offset.form == A::integer && offset.x >= 0
                            && uint64_t(offset.x) + size <= bytes;
                        bool const plain_flag = flag.form == A::absent || flag.form == A::undefined
                            || flag.form == A::boolean || flag.form == A::integer;
                        bool const plain_value = !setter
                            || (bigint_kind ? value.form == A::bigint
                                            : value.form == A::integer || value.form == A::number);
                        if (in_bounds && plain_flag && plain_value) {
                            EXPECT_FALSE(fast.get().is_empty());
                        }
                        if (fast.get().is_empty()) {
                            continue;
                        }
                        answered += 1;
                        ASSERT_FALSE(general.is_error());
                        EXPECT_TRUE(same_value(agent, fast.get(), *general));
                        EXPECT_TRUE(same_value(agent, again.get(), *general));
                        EXPECT_EQ(after_fast, after_general);
                        realm.restore(buffer.get(), before);
                    }
                }
            }
        }
    }
    // The table reaches the entries: every kind in every scenario with a view in bounds.
    EXPECT_GT(answered, 10000u);
}

}
}
