/*
 * Checks the slot table through the public lookup, with at least one kind from each of the four
 * runs, then checks that an index reaching the 32-bit maximum stops the engine.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

TEST(IntrinsicPrototypes, kinds_map_to_their_realm_slots)
{
    // The bases lie further apart than the largest offset, 49, so a handle computed from the wrong
    // run cannot match by chance.
    RealmIntrinsicBases realm { 100, 500, 700, 900 };
    struct Case {
        ProtoIntrinsics kind;
        Value expected;
    };
    Case const cases[] = {
        { ProtoIntrinsics::Object, Value::heap(ValueTag::Object, 100) },
        { ProtoIntrinsics::Function, Value::heap(ValueTag::BuiltinFunction, 902) },
        { ProtoIntrinsics::Boolean, Value::heap(ValueTag::PrimitiveObject, 500) },
        { ProtoIntrinsics::Number, Value::heap(ValueTag::PrimitiveObject, 501) },
        { ProtoIntrinsics::String, Value::heap(ValueTag::PrimitiveObject, 502) },
        { ProtoIntrinsics::Array, Value::heap(ValueTag::Array, 700) },
        { ProtoIntrinsics::Date, Value::heap(ValueTag::Object, 105) },
        { ProtoIntrinsics::RegExp, Value::heap(ValueTag::Object, 106) },
        { ProtoIntrinsics::Generator, Value::heap(ValueTag::Object, 138) },
        { ProtoIntrinsics::WeakSet, Value::heap(ValueTag::Object, 123) },
        { ProtoIntrinsics::RegExpStringIterator, Value::heap(ValueTag::Object, 149) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(intrinsic_prototype_for(realm, c.kind), c.expected);
    }
    // Date's offset is 5, so the sum is exactly UINT32_MAX: it gets past the overflow check and
    // stops at the second one.
    RealmIntrinsicBases high { UINT32_MAX - 5, 0, 0, 0 };
    EXPECT_EQ(testing::stop_text([&] { intrinsic_prototype_for(high, ProtoIntrinsics::Date); }),
        "assertion failed: index != u32::MAX");
}

}
