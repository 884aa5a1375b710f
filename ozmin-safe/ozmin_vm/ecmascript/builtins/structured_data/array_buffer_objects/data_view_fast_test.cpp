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

    // A buffer of `length` bytes (resizable up to `max_length`) holding `first`, `first + step`, ...
    Value make_buffer(uint64_t length, std::optional<uint64_t> max_length, uint8_t first = 0x81, uint8_t step = 0x11)
    {
        Value buffer = *allocate_array_buffer(m_agent, length, std::nullopt, max_length);
        fill(buffer, first, step);
        return buffer;
    }
    // Writes `first`, `first + step`, ... straight into the block `buffer` holds now.
    void fill(Value buffer, uint8_t first, uint8_t step)
    {
        std::span<uint8_t> bytes = array_buffer_bytes(m_agent.heap, buffer_index(buffer));
        for (uint64_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = uint8_t(first + step * i);
        }
    }
    // A DataView on `buffer` from `offset`, of `length` bytes (none: to the end, tracking a
    // resizable buffer).
    Value make_view_on(Value buffer, uint64_t offset, std::optional<uint64_t> length)
    {
        Value arguments[3] = { buffer, Value::integer(int64_t(offset)), Value::undefined() };
        if (length) {
            arguments[2] = Value::integer(int64_t(*length));
        }
        return *construct(m_agent, read_global("DataView"), ArgumentsList(arguments, 3));
    }

    // A buffer holding bytes 0x81, 0x92, 0xa3, ... and a DataView on it, changed as `scenario` says.
    std::pair<Value, Value> make_view(Scenario const& scenario)
    {
        Rooted<Value> kept(m_agent.scoped_roots, make_buffer(scenario.buffer_length, scenario.max_length));
        Rooted<Value> kept_view(
            m_agent.scoped_roots, make_view_on(kept.get(), scenario.view_offset, scenario.view_length));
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

    static ArrayBufferIndex buffer_index(Value buffer) { return ArrayBufferIndex::from_u32(buffer.index()); }

private:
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
        { A::number, -INFINITY }, { A::string }, { A::undefined }, { A::boolean, 1 }, { A::absent } };
    std::vector<A> const flags
        = { { A::absent }, { A::undefined }, { A::boolean, 1 }, { A::boolean, 0 }, { A::integer, 0 }, { A::integer, 2 },
              { A::integer, -1 }, { A::number, 0.5 }, { A::number, NAN }, { A::string }, { A::bigint, 0 } };
    std::vector<A> const values = { { A::integer, 0x12345678 }, { A::integer, -1 }, { A::integer, 300 },
        { A::integer, 1099511627776.0 + 3 }, { A::integer, -9007199254740991.0 }, { A::number, 1.5 },
        { A::number, -0.0 }, { A::number, NAN }, { A::number, 1e20 }, { A::bigint, -2 }, { A::bigint, 5 },
        { A::string }, { A::undefined }, { A::absent } };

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

// The cached place of a view after warm calls, when its buffer's block or the views' numbers
// change between two fast calls: a resize to the same, a shorter or a longer length (each a new
// block), a detach, and a collection that gives the view the number of a dropped view whose
// place the cache held. The buffer's new block is then written straight, so that a place kept
// in the old block (or the dropped view's) reads other bytes: every entry must answer as its
// method does, and answer every call in bounds.
TEST(DataViewFast, cached_places_are_dropped_when_blocks_or_numbers_change)
{
    enum class Change { resize, detach, collection };
    struct Case {
        char const* name;
        uint64_t view_offset;
        std::optional<uint64_t> view_length; // none: tracking
        Change change;
        uint64_t new_length { 0 };
        std::optional<uint64_t> bytes_after; // none: out of bounds
    };
    // clang-format off
    Case const cases[] = {
        { "tracking view, same length", 2, std::nullopt, Change::resize, 16, 14 },
        { "fixed view, same length", 4, 8, Change::resize, 16, 8 },
        { "tracking view, shorter", 2, std::nullopt, Change::resize, 9, 7 },
        { "fixed view, shorter to its end", 4, 8, Change::resize, 12, 8 },
        { "fixed view, shorter out of bounds", 4, 8, Change::resize, 11, std::nullopt },
        { "tracking view, longer", 2, std::nullopt, Change::resize, 32, 30 },
        { "fixed view, longer", 4, 8, Change::resize, 32, 8 },
        { "tracking view, detached", 2, std::nullopt, Change::detach, 0, std::nullopt },
        { "tracking view, renumbered", 2, std::nullopt, Change::collection, 0, 14 },
        { "fixed view, renumbered", 4, 8, Change::collection, 0, 8 },
    };
    // clang-format on
    for (Case const& test : cases) {
        for (uint32_t k = 0; k < 20; ++k) {
            SCOPED_TRACE(std::string(test.name) + ", " + method_names[k]);
            DataViewFast realm;
            Agent& agent = realm.agent();
            RootScope scope(agent.scoped_roots);
            BuiltinFastCall const entry = builtin_fast_call_table()[data_view_first_fast_id + k];
            uint8_t const id = uint8_t(data_view_first_fast_id + k);
            bool const setter = k >= 10;
            bool const bigint_kind = k % 10 >= 8;
            uint32_t const size = element_sizes[k % 10];
            Rooted<Value> method(agent.scoped_roots, realm.method(k));
            auto const fast_call = [&](Value view, int64_t offset) {
                Value arguments[3] = { Value::integer(offset),
                    bigint_kind ? bigint_from_i64(agent.heap, -5) : Value::integer(-5), Value::boolean(true) };
                return entry(agent, id, view, ArgumentsList(arguments, setter ? 3 : 2));
            };
            std::optional<uint32_t> dropped_number;
            {
                // A view made first, on a buffer of other bytes, warmed and then dropped: the
                // collection gives its number to the view under test.
                RootScope dropped_scope(agent.scoped_roots);
                Rooted<Value> dropped(agent.scoped_roots,
                    realm.make_view_on(
                        realm.make_buffer(16, std::nullopt, 0x0f, 0x07), test.view_offset, test.view_length));
                if (test.change == Change::collection) {
                    ASSERT_FALSE(fast_call(dropped.get(), 0).is_empty());
                    dropped_number = dropped.get().index();
                }
            }
            Rooted<Value> buffer(agent.scoped_roots, realm.make_buffer(16, 32));
            Rooted<Value> view(
                agent.scoped_roots, realm.make_view_on(buffer.get(), test.view_offset, test.view_length));
            // Warm: the view's place is cached.
            for (int64_t offset : { int64_t(0), int64_t(8 - size) }) {
                ASSERT_FALSE(fast_call(view.get(), offset).is_empty());
            }
            // A receiver of another kind with the view's heap index finds no place.
            ASSERT_EQ(buffer.get().index(), view.get().index());
            EXPECT_TRUE(fast_call(buffer.get(), 0).is_empty());
            switch (test.change) {
            case Change::resize:
                ASSERT_FALSE(
                    array_buffer_resize(agent, DataViewFast::buffer_index(buffer.get()), test.new_length).is_error());
                break;
            case Change::detach:
                detach_array_buffer(agent.heap, DataViewFast::buffer_index(buffer.get()));
                break;
            case Change::collection:
                agent.gc();
                ASSERT_EQ(view.get().index(), *dropped_number);
                break;
            }
            realm.fill(buffer.get(), 0x5c, 0x0b);
            uint64_t const bytes = test.bytes_after.value_or(0);
            for (int64_t offset = 0; offset <= 34; ++offset) {
                SCOPED_TRACE("offset " + std::to_string(offset));
                std::vector<uint8_t> const before = realm.bytes_of(buffer.get());
                Rooted<Value> fast(agent.scoped_roots, fast_call(view.get(), offset));
                std::vector<uint8_t> const after_fast = realm.bytes_of(buffer.get());
                realm.restore(buffer.get(), before);
                Value arguments[3] = { Value::integer(offset),
                    bigint_kind ? bigint_from_i64(agent.heap, -5) : Value::integer(-5), Value::boolean(true) };
                auto general = call(agent, method.get(), view.get(), ArgumentsList(arguments, setter ? 3 : 2));
                std::vector<uint8_t> const after_general = realm.bytes_of(buffer.get());
                bool const in_bounds = test.bytes_after && uint64_t(offset) + size <= bytes;
                EXPECT_EQ(fast.get().is_empty(), !in_bounds);
                EXPECT_EQ(general.is_error(), !in_bounds);
                if (!fast.get().is_empty() && !general.is_error()) {
                    EXPECT_TRUE(same_value(agent, fast.get(), *general));
                    EXPECT_EQ(after_fast, after_general);
                }
                realm.restore(buffer.get(), before);
            }
        }
    }
}

// The place filled last, which the entries try first, beside each view's own entry: calls that
// go back and forth between views on buffers of different bytes, one of which shares another's
// own entry, with a flag left out, true and an integer; then a collection that gives a view the
// number of a dropped view whose place was filled last. Every call is in bounds, so every entry
// answers, and as its method does, from the bytes of its own view; a call with no arguments (a
// list that points nowhere) declines.
TEST(DataViewFast, the_place_filled_last_names_only_its_own_view)
{
    for (uint32_t k = 0; k < 20; ++k) {
        SCOPED_TRACE(method_names[k]);
        DataViewFast realm;
        Agent& agent = realm.agent();
        RootScope scope(agent.scoped_roots);
        BuiltinFastCall const entry = builtin_fast_call_table()[data_view_first_fast_id + k];
        uint8_t const id = uint8_t(data_view_first_fast_id + k);
        bool const setter = k >= 10;
        bool const bigint_kind = k % 10 >= 8;
        uint32_t const size = element_sizes[k % 10];
        Rooted<Value> method(agent.scoped_roots, realm.method(k));
        enum class Flag { absent, yes, integer };
        // The arguments of a call at `offset`; the BigInt to store is made here, so the caller
        // reads its view after this.
        auto const arguments_of = [&](int64_t offset, Flag flag, Value(&arguments)[3]) {
            Value const flag_value = flag == Flag::yes ? Value::boolean(true) : Value::integer(7);
            arguments[0] = Value::integer(offset);
            arguments[1] = flag_value;
            if (setter) {
                arguments[1] = bigint_kind ? bigint_from_i64(agent.heap, -0x1234567) : Value::integer(-0x1234567);
                arguments[2] = flag_value;
            }
            uint32_t const count = setter ? 2 : 1;
            return ArgumentsList(arguments, flag == Flag::absent ? count : count + 1);
        };
        // The fast call and the method's on the view at `v` of `views` over the buffer at `v` of
        // `buffers`, from the same bytes.
        auto const check
            = [&](RootedVector<Value> const& views, RootedVector<Value> const& buffers, uint32_t v, int64_t offset) {
                  for (Flag flag : { Flag::absent, Flag::yes, Flag::integer }) {
                      SCOPED_TRACE("view " + std::to_string(v) + ", offset " + std::to_string(offset) + ", flag "
                          + std::to_string(int(flag)));
                      std::vector<uint8_t> const before = realm.bytes_of(buffers.get(v));
                      Value arguments[3];
                      ArgumentsList list = arguments_of(offset, flag, arguments);
                      Rooted<Value> fast(agent.scoped_roots, entry(agent, id, views.get(v), list));
                      std::vector<uint8_t> const after_fast = realm.bytes_of(buffers.get(v));
                      realm.restore(buffers.get(v), before);
                      list = arguments_of(offset, flag, arguments);
                      auto general = call(agent, method.get(), views.get(v), list);
                      std::vector<uint8_t> const after_general = realm.bytes_of(buffers.get(v));
                      ASSERT_FALSE(fast.get().is_empty());
                      ASSERT_FALSE(general.is_error());
                      EXPECT_TRUE(same_value(agent, fast.get(), *general));
                      EXPECT_EQ(after_fast, after_general);
                      realm.restore(buffers.get(v), before);
                  }
              };
        // The dropped view and its buffer, made first so that the collection gives its number to
        // `views.get(0)`, then the views until one shares the own entry of the first (numbers
        // mod 4), each on a buffer of its own bytes.
        RootedVector<Value> dropped(agent.scoped_roots);
        RootedVector<Value> buffers(agent.scoped_roots);
        RootedVector<Value> views(agent.scoped_roots);
        dropped.push_back(realm.make_buffer(16, std::nullopt, 0x0f, 0x07));
        dropped.push_back(realm.make_view_on(dropped.get(0), 0, std::nullopt));
        for (uint32_t n = 0; n < 16; ++n) {
            buffers.push_back(realm.make_buffer(16, std::nullopt, uint8_t(0x21 + 0x40 * n), uint8_t(3 + 2 * n)));
            views.push_back(realm.make_view_on(buffers.get(n), 2, 12));
            if (n > 0 && views.get(n).index() % 4 == views.get(0).index() % 4) {
                break;
            }
        }
        uint32_t const sharing = uint32_t(views.size() - 1);
        ASSERT_EQ(views.get(sharing).index() % 4, views.get(0).index() % 4);
        ASSERT_GE(sharing, 2u);
        // Back and forth: the place filled last is another view's at every call.
        std::vector<uint32_t> const order = { 0, 1, 0, 1, sharing, 0, 1, 0, 2, 1, sharing };
        for (uint32_t at = 0; at < order.size(); ++at) {
            check(views, buffers, order[at], int64_t(at % 2 == 0 ? 0 : 12 - size));
        }
        EXPECT_TRUE(entry(agent, id, views.get(0), ArgumentsList()).is_empty());
        // The dropped view's place is filled last, then it goes.
        RootedVector<Value> dropped_views(agent.scoped_roots);
        dropped_views.push_back(dropped.get(1));
        check(dropped_views, dropped, 0, 0);
        uint32_t const dropped_number = dropped.get(1).index();
        dropped_views.pop_back();
        dropped.pop_back();
        dropped.pop_back();
        agent.gc();
        ASSERT_EQ(views.get(0).index(), dropped_number);
        for (uint32_t v : { 0u, 1u, 0u, sharing, 0u }) {
            check(views, buffers, v, int64_t(12 - size));
        }
    }
}

// A view of one element and a view of 16 bytes, each with its own entry: calls on one reached
// through its own entry while the other's place is the one filled last are bounded by its own
// byte count, not the other's. Every offset from 0 to past the long view's end, with each view
// as the one reached so; where the method throws, the entry declines and leaves the bytes.
TEST(DataViewFast, a_view_reached_through_its_own_entry_is_bounded_by_its_own_length)
{
    for (uint32_t k = 0; k < 20; ++k) {
        for (bool const short_first : { true, false }) {
            SCOPED_TRACE(std::string(method_names[k]) + (short_first ? ", short view" : ", long view"));
            DataViewFast realm;
            Agent& agent = realm.agent();
            RootScope scope(agent.scoped_roots);
            BuiltinFastCall const entry = builtin_fast_call_table()[data_view_first_fast_id + k];
            uint8_t const id = uint8_t(data_view_first_fast_id + k);
            bool const setter = k >= 10;
            bool const bigint_kind = k % 10 >= 8;
            uint32_t const size = element_sizes[k % 10];
            Rooted<Value> method(agent.scoped_roots, realm.method(k));
            RootedVector<Value> buffers(agent.scoped_roots);
            RootedVector<Value> views(agent.scoped_roots);
            buffers.push_back(realm.make_buffer(24, std::nullopt, 0x31, 0x0d));
            views.push_back(realm.make_view_on(buffers.get(0), 3, size));
            // Views on the long buffer until one has an own entry apart from the short view's.
            buffers.push_back(realm.make_buffer(24, std::nullopt, 0x95, 0x07));
            do {
                views.push_back(realm.make_view_on(buffers.get(1), 5, 16));
            } while (views.get(views.size() - 1).index() % 4 == views.get(0).index() % 4);
            uint32_t const long_view = uint32_t(views.size() - 1);
            // A call on the view at `v` (on the buffer at `b`) at `offset`, fast and through the
            // method, from the same bytes; the arguments are made anew before each call.
            auto const check = [&](uint32_t v, uint32_t b, int64_t offset) {
                SCOPED_TRACE("view " + std::to_string(v) + ", offset " + std::to_string(offset));
                auto const arguments_of = [&](Value(&arguments)[3]) {
                    arguments[0] = Value::integer(offset);
                    if (!setter) {
                        return ArgumentsList(arguments, 1);
                    }
                    arguments[1] = bigint_kind ? bigint_from_i64(agent.heap, -0x1234567) : Value::integer(-0x1234567);
                    return ArgumentsList(arguments, 2);
                };
                std::vector<uint8_t> const before = realm.bytes_of(buffers.get(b));
                Value arguments[3];
                ArgumentsList list = arguments_of(arguments);
                Rooted<Value> fast(agent.scoped_roots, entry(agent, id, views.get(v), list));
                std::vector<uint8_t> const after_fast = realm.bytes_of(buffers.get(b));
                realm.restore(buffers.get(b), before);
                list = arguments_of(arguments);
                auto general = call(agent, method.get(), views.get(v), list);
                std::vector<uint8_t> const after_general = realm.bytes_of(buffers.get(b));
                realm.restore(buffers.get(b), before);
                if (general.is_error()) {
                    EXPECT_TRUE(fast.get().is_empty());
                    EXPECT_EQ(after_fast, before);
                    return;
                }
                ASSERT_FALSE(fast.get().is_empty());
                EXPECT_TRUE(same_value(agent, fast.get(), *general));
                EXPECT_EQ(after_fast, after_general);
            };
            // The first view's entry is filled, then the other's, which is the one filled last
            // from then on: a hit on the first view reads its own entry and fills nothing.
            uint32_t const first = short_first ? 0 : long_view;
            uint32_t const other = short_first ? long_view : 0;
            check(first, short_first ? 0 : 1, 0);
            check(other, short_first ? 1 : 0, 0);
            for (int64_t offset = 0; offset <= 17; ++offset) {
                check(first, short_first ? 0 : 1, offset);
            }
        }
    }
}

}
}
