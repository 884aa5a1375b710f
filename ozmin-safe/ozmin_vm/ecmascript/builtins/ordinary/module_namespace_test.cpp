/*
 * Checks how a module namespace object answers property operations, both through its own functions
 * and through the general object dispatch. The fixture builds one namespace over four exports, and
 * a fake binding reader supplies their values and counts every read. Most expectations rest on two
 * observations: the answer itself, and how many binding reads it cost. An uninitialised export
 * separates operations that need a value, which throw, from those that only need presence, which
 * do not. Later tests place the namespace as a write receiver, as a prototype and as the source of
 * an object rest copy.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// Module 7's exports: "a" is 1, "b" is 2, "0" is 3, and "lazy" is an uninitialised binding.
class FakeExports final : public ModuleNamespaceExports {
public:
    // Maps the export name to its outcome by text: "a" gives 1, "b" gives 2, "lazy" throws, and
    // whatever else arrives gives 3, which in this fixture is "0". A further export added to the
    // fixture would also read as 3 unless it gets its own branch.
    JsResult<Value> read_export(Agent& agent, SourceTextModuleIndex module, Value name) const override
    {
        EXPECT_EQ(module.value(), 7u);
        // Counted before the throw, so a failed read of "lazy" counts as well. The totals in the
        // rest copy test depend on this.
        ++reads;
        std::string text(string_bytes(agent.heap, name));
        if (text == "lazy") {
            return agent.throw_exception_with_message(ExceptionType::ReferenceError, "lazy is not initialized");
        }
        return Value::integer(text == "a" ? 1 : text == "b" ? 2 : 3);
    }
    // Mutable because read_export is const, yet has to record that it ran.
    mutable int reads { 0 };
};

// The tests share this setup but not its state: googletest constructs a new fixture for each one,
// so the read counter starts at 0 every time. Tests that compare counts still take a snapshot,
// because their own earlier steps read bindings too.
class ModuleNamespace : public ::testing::Test {
protected:
    ModuleNamespace()
    {
        // Binding reads reach the fake through this pointer, so it has to be set before a test
        // asks for an export's value.
        agent.module_exports = &exports;
        std::vector<Value> names;
        // The order given here is the order the key listing and the rest copy are expected to
        // report: 0, a, b, lazy.
        for (char const* name : { "0", "a", "b", "lazy" }) {
            names.push_back(agent.heap.string_from_str(name));
        }
        value = create_module_namespace(agent.heap, SourceTextModuleIndex::from_u32(7), std::move(names));
        // The namespace functions take the bare heap index while the object dispatch takes the
        // tagged value, so the fixture keeps both forms of the same object.
        ns = ModuleIndex::from_u32(value.index());
    }
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    PropertyKey tag() const
    {
        // A symbol key is made straight from the bits of the symbol's value, without going through
        // text as key() does.
        return PropertyKey::from_bits(Value::heap(ValueTag::Symbol, well_known_symbol::to_string_tag).bits());
    }
    // A symbol the namespace does not have, used to show that only the tag symbol is special.
    PropertyKey other_symbol() const
    {
        return PropertyKey::from_bits(Value::heap(ValueTag::Symbol, well_known_symbol::iterator).bits());
    }
    // A descriptor as text: "absent", "throws", or value/writable/enumerable/configurable.
    std::string own(PropertyKey k)
    {
        // For an export this performs a binding read, so calling the helper advances the counter
        // and may yield the throwing answer.
        auto found = module_namespace_get_own_property(agent, ns, k);
        if (found.is_error()) {
            return "throws " + testing::thrown_message(agent, found.error());
        }
        // The result has two layers: the outer one tells a throw from an answer, the inner one
        // tells a missing property from a found one. The error has to be ruled out first, since
        // the inner layer exists only on success.
        if (!*found) {
            return "absent";
        }
        auto const& d = **found;
        std::string value
            = d.value.is_integer() ? std::to_string(d.value.inline_integer()) : testing::text_of(agent.heap, d.value);
        // The flags print as digits, so export "a" gives "1 110": value 1, writable, enumerable,
        // not configurable. The tag gives "Module 000".
        return value + " " + std::to_string(d.writable) + std::to_string(d.enumerable) + std::to_string(d.configurable);
    }

    Agent agent;
    testing::TestRealm realm { agent };
    FakeExports exports;
    Value value;
    ModuleIndex ns;
};

TEST_F(ModuleNamespace, own_properties_are_the_exports_and_the_tag)
{
    struct Case {
        char const* name;
        PropertyKey key;
        char const* own;
        bool has;
        bool deleted;
    };
    // Presence and deletion are opposites here: what exists cannot be deleted, and deleting what
    // is absent succeeds. The uninitialised binding counts as present even though describing it
    // throws.
    Case const cases[] = {
        { "an export", key("a"), "1 110", true, false },
        { "an integer key names its decimal text", PropertyKey::integer(0), "3 110", true, false },
        { "a name not exported", key("c"), "absent", false, true },
        { "Symbol.toStringTag", tag(), "Module 000", true, false },
        { "another symbol", other_symbol(), "absent", false, true },
        { "an uninitialised binding", key("lazy"), "throws lazy is not initialized", true, false },
    };
    // The deletion check runs last for each case and must leave the namespace unchanged, as the
    // later cases use the same object.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(own(c.key), c.own);
        EXPECT_EQ(module_namespace_has_property(agent.heap, ns, c.key), c.has);
        EXPECT_EQ(module_namespace_delete(agent.heap, ns, c.key), c.deleted);
    }
}

TEST_F(ModuleNamespace, get_reads_bindings_and_nothing_else_changes)
{
    // The difference of counts is tested rather than a total, so the check stays valid if reads
    // are added before it.
    int reads = exports.reads;
    EXPECT_EQ(*module_namespace_get(agent, ns, key("b")), Value::integer(2));
    EXPECT_EQ(exports.reads, reads + 1);
    // The tag is answered with a fixed string, not from an export.
    EXPECT_EQ(testing::text_of(agent.heap, *module_namespace_get(agent, ns, tag())), "Module");
    EXPECT_EQ(*module_namespace_get(agent, ns, key("c")), Value::undefined());
    EXPECT_EQ(*module_namespace_get(agent, ns, other_symbol()), Value::undefined());
    auto thrown = module_namespace_get(agent, ns, key("lazy"));
    // An assertion that ends the test, because the next line takes the error out of the result.
    ASSERT_TRUE(thrown.is_error());
    EXPECT_EQ(testing::thrown_kind(agent, thrown.error()), ExceptionType::ReferenceError);
    // Queries of presence and keys never read a binding.
    reads = exports.reads;
    (void)module_namespace_has_property(agent.heap, ns, key("a"));
    (void)module_namespace_own_property_keys(agent.heap, ns);
    EXPECT_EQ(exports.reads, reads);

    EXPECT_FALSE(module_namespace_set());
    EXPECT_TRUE(module_namespace_prevent_extensions());
    // An empty value stands for a null prototype. The namespace already has none, so asking for
    // null changes nothing and succeeds, while a real object is refused.
    EXPECT_TRUE(module_namespace_set_prototype_of(Value()));
    EXPECT_FALSE(module_namespace_set_prototype_of(realm.new_object()));
}

TEST_F(ModuleNamespace, own_keys_list_the_exports_in_order_then_the_tag)
{
    auto keys = module_namespace_own_property_keys(agent.heap, ns);
    // Four exports and the tag make five. The test ends here on a mismatch, since the lines below
    // index up to keys[4].
    ASSERT_EQ(keys.size(), 5u);
    // The export named by the string "0" comes back as the integer key 0.
    EXPECT_EQ(keys[0], PropertyKey::integer(0));
    EXPECT_EQ(keys[1], key("a"));
    EXPECT_EQ(keys[2], key("b"));
    EXPECT_EQ(keys[3], key("lazy"));
    EXPECT_EQ(keys[4], tag());
}

TEST_F(ModuleNamespace, define_own_property_accepts_only_what_changes_nothing)
{
    // Sets the value alone and leaves the other fields unstated, so a case tests the value without
    // also making a claim about attributes.
    auto with_value = [](Value v) {
        PropertyDescriptor d;
        d.value = v;
        return d;
    };
    // Spells out in full what export "a" already is, "1 110" in the notation of own().
    PropertyDescriptor same_attributes = PropertyDescriptor::data(Value::integer(1), true, true, false);
    PropertyDescriptor read_only;
    // A field set to 0 is a stated request, unlike a field left out: the empty descriptor is
    // accepted for "b", but this one is refused for "a".
    read_only.writable = 0;
    PropertyDescriptor configurable;
    configurable.configurable = 1;
    PropertyDescriptor hidden;
    hidden.enumerable = 0;
    PropertyDescriptor accessor;
    // Even an undefined getter makes the descriptor an accessor, which cannot match a data
    // property.
    accessor.get = Value::undefined();
    PropertyDescriptor tag_fixed = PropertyDescriptor::data(Value::small_string("Module"), false, false, false);
    struct Case {
        char const* name;
        PropertyKey key;
        PropertyDescriptor descriptor;
        char const* answer;
    };
    // The rule behind the table is that a definition succeeds when every stated field equals the
    // current one. For "a", value 1 passes and value 5 fails. The uninitialised binding throws
    // even for an empty descriptor, because the current property has to be fetched before anything
    // is compared.
    Case const cases[] = {
        { "an export's current value", key("a"), with_value(Value::integer(1)), "true" },
        { "another value", key("a"), with_value(Value::integer(5)), "false" },
        { "the export's own attributes", key("a"), same_attributes, "true" },
        { "read-only", key("a"), read_only, "false" },
        { "configurable", key("a"), configurable, "false" },
        { "not enumerable", key("a"), hidden, "false" },
        { "an accessor", key("a"), accessor, "false" },
        { "an empty descriptor", key("b"), PropertyDescriptor {}, "true" },
        { "a name not exported", key("c"), with_value(Value::integer(1)), "false" },
        { "an uninitialised binding", key("lazy"), PropertyDescriptor {}, "throws" },
        { "the tag with \"Module\"", tag(), with_value(Value::small_string("Module")), "true" },
        { "the tag with its own attributes", tag(), tag_fixed, "true" },
        { "the tag with another value", tag(), with_value(Value::small_string("x")), "false" },
        { "the tag made configurable", tag(), configurable, "false" },
        { "another symbol", other_symbol(), PropertyDescriptor {}, "false" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = module_namespace_define_own_property(agent, ns, c.key, c.descriptor);
        // The right side is a std::string so that the comparison is by text; two character
        // pointers would be compared by address.
        EXPECT_EQ(answer.is_error() ? "throws" : *answer ? "true" : "false", std::string(c.answer));
    }
}

TEST_F(ModuleNamespace, the_object_dispatch_answers_with_the_namespace_methods)
{
    // From here the calls go through the general handle, which has to select the namespace
    // behaviour from the value's kind.
    Object object = *Object::try_from(value);
    auto own = object.internal_get_own_property(agent, key("b"));
    ASSERT_TRUE(!own.is_error() && own->has_value());
    EXPECT_EQ((*own)->value, Value::integer(2));
    EXPECT_EQ(*object.internal_get(agent, key("a"), value), Value::integer(1));
    EXPECT_TRUE(*object.internal_has_property(agent, tag()));
    EXPECT_FALSE(*object.internal_has_property(agent, key("c")));
    EXPECT_FALSE(*object.internal_set(agent, key("a"), Value::integer(9), value));
    // The trailing 0 means no lookup cache. A write to a name that is not exported is refused
    // outright and does not create a property.
    EXPECT_EQ(object.try_set(agent, key("c"), Value::integer(9), value, 0).code, TrySetResult::Code::Refused);
    EXPECT_FALSE(*object.internal_delete(agent, key("a")));
    EXPECT_TRUE(*object.internal_delete(agent, key("c")));
    EXPECT_EQ(object.internal_own_property_keys(agent)->size(), 5u);
    // Empty is the null prototype, which is also why a lookup passing through the namespace ends
    // there.
    EXPECT_TRUE(object.internal_get_prototype_of(agent)->is_empty());
    EXPECT_FALSE(*object.is_extensible(agent));
    EXPECT_TRUE(*object.internal_prevent_extensions(agent));
    EXPECT_FALSE(*object.internal_set_prototype_of(agent, realm.new_object()));
    EXPECT_TRUE(*object.internal_define_own_property(agent, key("a"), PropertyDescriptor {}));

    // An object whose prototype is the namespace sees its exports' presence.
    Value child = realm.new_object();
    // The child is an ordinary object, so its own lookup fails and the walk moves on to the
    // namespace.
    ASSERT_TRUE(*Object::try_from(child)->internal_set_prototype_of(agent, value));
    // Presence through the chain does not touch the binding, so even the uninitialised export
    // answers true instead of throwing.
    EXPECT_TRUE(*Object::try_from(child)->internal_has_property(agent, key("lazy")));
    EXPECT_FALSE(*Object::try_from(child)->internal_has_property(agent, key("c")));
    EXPECT_EQ(*Object::try_from(child)->internal_get(agent, key("c"), child), Value::undefined());
}

// A namespace met by [[Set]], as the receiver or on the prototype chain: the layer without
// collection gives up on an export (its binding read may throw), and the collecting one reads
// it, so an uninitialized binding throws its ReferenceError; writes never land.
TEST_F(ModuleNamespace, set_through_a_namespace_reads_the_export_or_refuses)
{
    Object object = *Object::try_from(value);
    // The Proxy code here means that this layer gives up. Both exports give it, initialised or
    // not, while the missing name and the tag need no binding and are answered directly.
    EXPECT_EQ(object.try_get_own_property(agent, key("a")).code, TryOwnProperty::Code::Proxy);
    EXPECT_EQ(object.try_get_own_property(agent, key("lazy")).code, TryOwnProperty::Code::Proxy);
    EXPECT_EQ(object.try_get_own_property(agent, key("c")).code, TryOwnProperty::Code::Absent);
    EXPECT_EQ(object.try_get_own_property(agent, tag()).code, TryOwnProperty::Code::Found);

    // The namespace as the receiver of a write found nowhere on the holder's chain (a super
    // property write from a constructor that returned the namespace).
    Object plain = *Object::try_from(realm.new_object());
    for (char const* name : { "a", "lazy" }) {
        SCOPED_TRACE(name);
        // Break tells the caller to fall back to the collecting [[Set]], which the next lines call
        // directly.
        EXPECT_EQ(plain.try_set(agent, key(name), Value::integer(9), value, 0).code, TrySetResult::Code::Break);
    }
    // The key is missing on the plain object, so the write turns to the receiver and asks the
    // namespace for its own property. That reads the binding and throws.
    auto uninitialized = plain.internal_set(agent, key("lazy"), Value::integer(9), value);
    ASSERT_TRUE(uninitialized.is_error());
    EXPECT_EQ(testing::thrown_message(agent, uninitialized.error()), "lazy is not initialized");
    // For "a" the read succeeds, but storing 9 over 1 is refused, and the following read confirms
    // that 1 is still there.
    EXPECT_FALSE(*plain.internal_set(agent, key("a"), Value::integer(9), value));
    EXPECT_EQ(*object.internal_get(agent, key("a"), value), Value::integer(1));

    // The namespace as a prototype refuses every write without reading a binding.
    Value child = realm.new_object();
    ASSERT_TRUE(*Object::try_from(child)->internal_set_prototype_of(agent, value));
    // Taken after the receiver checks above, which did read bindings, so that only the prototype
    // writes below are measured.
    int const reads = exports.reads;
    for (char const* name : { "a", "lazy", "c" }) {
        SCOPED_TRACE(name);
        // The uninitialised export is refused like the others instead of throwing, because the
        // answer does not depend on its value.
        EXPECT_EQ(Object::try_from(child)->try_set(agent, key(name), Value::integer(9), child, 0).code,
            TrySetResult::Code::Refused);
        EXPECT_FALSE(*Object::try_from(child)->internal_set(agent, key(name), Value::integer(9), child));
    }
    EXPECT_EQ(exports.reads, reads);
    EXPECT_TRUE(Object::try_from(child)->internal_own_property_keys(agent)->empty());
}

}

}

namespace ozmin::vm {
namespace {

// The object rest copy of a namespace: every export is a binding read, so the fast pass
// gives up at the first key and the collecting walk answers exactly as it does alone.
TEST_F(ModuleNamespace, rest_copies_read_every_export_through_the_collecting_walk)
{
    // Runs one copy and returns its whole outcome as text, so the fast and the collecting route
    // can be compared with a single string equality. The excluded keys are those the rest pattern
    // has already taken.
    auto copy = [&](bool fast, std::vector<PropertyKey> const& excluded) {
        PropertyKeySet set;
        for (PropertyKey k : excluded) {
            set.insert(k);
        }
        // Measured before the key set is pushed. The enumeration has to remove that set itself, on
        // success and on a throw alike, so the length must return to this value.
        size_t const depth = agent.scoped_collections.length();
        ScopedPropertyKeySet taken = scoped_collection_push_key_set(agent.scoped_collections, std::move(set));
        int const reads = exports.reads;
        Object source = *Object::try_from(value);
        auto result = fast ? enumerate_own_properties(agent, source, taken)
                           : enumerate_own_properties_collecting(agent, source, taken);
        EXPECT_EQ(agent.scoped_collections.length(), depth);
        // Counts reads made by the enumeration alone; printing the copy below reads the new object
        // and not the namespace.
        std::string text = std::to_string(exports.reads - reads) + " reads: ";
        if (result.is_error()) {
            return text + "throws " + testing::thrown_message(agent, result.error());
        }
        Object copied = *Object::try_from(*result);
        std::vector<PropertyKey> const keys = copied.try_own_property_keys(agent).value();
        for (PropertyKey k : keys) {
            auto own = copied.try_get_own_property(agent, k);
            text += (k.is_integer() ? std::to_string(k.integer_value()) : testing::text_of(agent.heap, k.as_value()))
                + "=" + std::to_string(own.descriptor.value.inline_integer()) + " ";
        }
        return text;
    };
    // [[GetOwnProperty]] and [[Get]] each read a binding; the uninitialised one throws at its
    // turn, after the exports before it were read.
    EXPECT_EQ(copy(true, {}), "7 reads: throws lazy is not initialized");
    EXPECT_EQ(copy(false, {}), copy(true, {}));
    // Without it: the exports in their order; the tag is not enumerable.
    EXPECT_EQ(copy(true, { key("lazy") }), "6 reads: 0=3 a=1 b=2 ");
    EXPECT_EQ(copy(false, { key("lazy") }), copy(true, { key("lazy") }));
}

}
}
