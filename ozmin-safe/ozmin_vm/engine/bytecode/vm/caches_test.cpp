#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/realm_engine.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm::bytecode {
namespace {

using assembly::Code;
using assembly::RealmEngine;

// A code with two cache entries and two binding sites, none of them filled.
Code with_tables()
{
    Code c;
    c.property_names = { 0, 0 };
    c.binding_sites = { BindingSiteCache {}, BindingSiteCache {} };
    return c;
}

// An object with "p" holding `value` on the stack, and StepValueWithCache with `flags` on it.
Code& step(Code& c, RealmEngine& e, Value value, uint16_t flags)
{
    uint16_t p = c.k(e.name("p"));
    c.op(Opcode::ObjectCreate).load(e.name("p")).store(value).op(Opcode::ObjectDefineProperty);
    c.op(Opcode::StoreCopy).op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(p);
    return c.op(Opcode::GetValueKeepReference).op(Opcode::StepValueWithCache).u16(0).u16(flags);
}

TEST(Caches, cached_and_site_forms_give_what_their_plain_forms_give)
{
    struct Case {
        char const* name;
        bool strict;
        std::function<void(Code&, RealmEngine&)> emit;
        char const* expected;
    };
    Value const i5 = Value::integer(5);
    Value const i7 = Value::integer(7);
    Case const cases[] = {
        { "a cached store and read of a property", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t p = c.k(e.name("p"));
                c.op(Opcode::ResolveThisBinding)
                    .op(Opcode::Load)
                    .store(i7)
                    .op(Opcode::PutPropertyWithCache)
                    .u16(p)
                    .u16(0);
                c.op(Opcode::ResolveThisBinding).op(Opcode::GetPropertyWithCache).u16(p).u16(1).op(Opcode::Return);
            },
            "7" },
        { "a read keeping its reference writes back through it", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t p = c.k(e.name("p"));
                c.op(Opcode::ResolveThisBinding)
                    .op(Opcode::Load)
                    .store(i5)
                    .op(Opcode::PutPropertyWithCache)
                    .u16(p)
                    .u16(0);
                c.op(Opcode::ResolveThisBinding).op(Opcode::GetPropertyWithCacheKeepReference).u16(p).u16(0);
                c.op(Opcode::Increment).op(Opcode::PutValue);
                c.op(Opcode::GetThisPropertyWithCache).u16(p).u16(1).op(Opcode::Return);
            },
            "6" },
        { "a this property read keeping its reference", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t p = c.k(e.name("p"));
                c.op(Opcode::GetThisPropertyWithCacheKeepReference).u16(p).u16(0).store(i7).op(Opcode::PutValue);
                c.op(Opcode::ResolveThisBinding).op(Opcode::Load);
                c.op(Opcode::GetIndexPropertyWithCache).u16(p).u16(1).u16(0).u16(0).op(Opcode::Return);
            },
            "7" },
        { "an index-slot store and a pushed read", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t p = c.k(e.name("p"));
                c.op(Opcode::ResolveThisBinding).op(Opcode::Load).store(i5);
                c.op(Opcode::PutIndexPropertyWithCache).u16(p).u16(0).u16(0).u16(0);
                c.op(Opcode::LoadIndexPropertyWithCache)
                    .u16(p)
                    .u16(0)
                    .u16(0)
                    .u16(0)
                    .op(Opcode::Store)
                    .op(Opcode::Return);
            },
            "5" },
        // A constructor called without new throws its own TypeError.
        { "a pushed this and method make a call on this", false,
            [&](Code& c, RealmEngine& e) {
                c.op(Opcode::ResolveThisBinding).op(Opcode::LoadPropertyWithCachePushThis).u16(c.k(e.name("DataView")));
                c.u16(0).op(Opcode::EvaluateCallOnThis).u16(0).op(Opcode::Return);
            },
            "throw TypeError: calling a builtin DataView constructor without new is forbidden" },
        { "a read of undefined's property through the cache throws", false,
            [&](Code& c, RealmEngine& e) {
                c.store(Value::undefined()).op(Opcode::GetPropertyWithCache).u16(c.k(e.name("p"))).u16(0);
            },
            "throw TypeError: Cannot read property 'p' of undefined." },
        { "a global store and read at a site", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t g = c.k(e.name("g"));
                c.store(i7).op(Opcode::PutGlobalAtSite).u16(g).u16(0);
                c.op(Opcode::GetGlobalAtSite).u16(g).u16(1).op(Opcode::Return);
            },
            "7" },
        { "a site store gives the value read back", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t g = c.k(e.name("g"));
                c.store(i5).op(Opcode::PutBindingAtSiteAndGet).u16(g).u16(0).op(Opcode::Return);
            },
            "5" },
        { "a binding read once keeps its value in a slot", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t g = c.k(e.name("g"));
                c.load(Value::undefined()).store(i5).op(Opcode::PutGlobalAtSite).u16(g).u16(0);
                c.op(Opcode::LoadBindingAtSiteOnce).u16(g).u16(0).u16(0).u16(0).op(Opcode::Store).op(Opcode::Return);
            },
            "5" },
        { "a global check then a store without a resolved reference", false,
            [&](Code& c, RealmEngine& e) {
                uint16_t g = c.k(e.name("g"));
                c.op(Opcode::CheckGlobalAtSite).u16(g).u16(0).op(Opcode::DropReference);
                c.store(i7).op(Opcode::PutValueAtSite).u16(g).u16(0);
                c.op(Opcode::LoadBindingAtSite).u16(g).u16(1).op(Opcode::Store).op(Opcode::Return);
            },
            "7" },
        { "a strict site store to an undeclared name", true,
            [&](Code& c, RealmEngine& e) {
                uint16_t g = c.k(e.name("g"));
                c.op(Opcode::CheckGlobalAtSite).u16(g).u16(0).store(i7).op(Opcode::PutValueAtSite).u16(g).u16(0);
            },
            "throw ReferenceError: Cannot assign to undeclared variable 'g'." },
        { "a site read of an undeclared name", false,
            [&](Code& c, RealmEngine& e) { c.op(Opcode::GetBindingAtSite).u16(c.k(e.name("nowhere"))).u16(0); },
            "throw ReferenceError: nowhere is not defined" },
        { "a postfix increment yields the numeric old value", false,
            [&](Code& c, RealmEngine& e) { step(c, e, e.name("5"), 4).op(Opcode::Return); }, "5" },
        { "a prefix increment yields the new value", false,
            [&](Code& c, RealmEngine& e) { step(c, e, e.name("5"), 2).op(Opcode::Return); }, "6" },
        { "an increment stores the new value", false,
            [&](Code& c, RealmEngine& e) {
                step(c, e, e.name("5"), 0).op(Opcode::Store);
                c.op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(c.k(e.name("p"))).op(Opcode::GetValue);
                c.op(Opcode::Return);
            },
            "6" },
        { "a decrement past the safe integers leaves the integers", false,
            [&](Code& c, RealmEngine& e) {
                step(c, e, Value::integer(-9007199254740991), 3).op(Opcode::Load);
                c.store(Value::integer(-9007199254740991)).op(Opcode::IsStrictlyEqual).op(Opcode::Return);
            },
            "false" },
        { "a cached resolution and read", false,
            [&](Code& c, RealmEngine& e) {
                c.op(Opcode::ResolveBindingWithCache).u16(c.k(e.name("NaN"))).u16(0);
                c.op(Opcode::GetValueWithCache).u16(1).op(Opcode::Typeof).op(Opcode::Return);
            },
            "'number'" },
    };
    for (Case const& test : cases) {
        RealmEngine engine(test.strict);
        Code code = with_tables();
        test.emit(code, engine);
        std::string outcome;
        std::string stop = ozmin::vm::testing::stop_text([&] { outcome = engine.run(code); });
        ASSERT_EQ(stop, "(no stop)") << test.name;
        EXPECT_EQ(outcome, test.expected) << test.name;
    }
}

}
}
