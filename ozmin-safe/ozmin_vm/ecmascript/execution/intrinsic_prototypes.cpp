#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

enum class Run : uint8_t { Object, Primitive, Array, Function };

struct Slot {
    Run run;
    uint32_t offset;
};

// clang-format off
constexpr Slot slots[] = {
    { Run::Object, 42 }, { Run::Array, 0 }, { Run::Object, 24 }, { Run::Object, 30 }, { Run::Object, 40 },
    { Run::Object, 39 }, { Run::Object, 37 }, { Run::Object, 3 }, { Run::Object, 16 }, { Run::Object, 17 },
    { Run::Primitive, 0 }, { Run::Object, 25 }, { Run::Object, 5 }, { Run::Object, 2 }, { Run::Object, 43 },
    { Run::Object, 28 }, { Run::Object, 18 }, { Run::Object, 19 }, { Run::Function, 2 }, { Run::Object, 38 },
    { Run::Object, 36 }, { Run::Object, 12 }, { Run::Object, 14 }, { Run::Object, 9 }, { Run::Object, 29 },
    { Run::Object, 20 }, { Run::Object, 32 }, { Run::Primitive, 1 }, { Run::Object, 0 }, { Run::Object, 34 },
    { Run::Object, 44 }, { Run::Object, 45 }, { Run::Object, 6 }, { Run::Object, 21 }, { Run::Object, 33 },
    { Run::Primitive, 2 }, { Run::Object, 35 }, { Run::Object, 49 }, { Run::Object, 1 }, { Run::Object, 46 },
    { Run::Object, 47 }, { Run::Object, 13 }, { Run::Object, 15 }, { Run::Object, 10 }, { Run::Object, 11 },
    { Run::Object, 48 }, { Run::Object, 22 }, { Run::Object, 27 }, { Run::Object, 23 },
};
// clang-format on
static_assert(sizeof(slots) / sizeof(slots[0]) == 49);

}

Value intrinsic_prototype_for(RealmIntrinsicBases const& realm, ProtoIntrinsics kind)
{
    Slot slot = slots[uint8_t(kind)];
    uint32_t base = 0;
    ValueTag tag = ValueTag::Object;
    switch (slot.run) {
    case Run::Object:
        base = realm.objects;
        break;
    case Run::Primitive:
        base = realm.primitive_objects;
        tag = ValueTag::PrimitiveObject;
        break;
    case Run::Array:
        base = realm.array;
        tag = ValueTag::Array;
        break;
    case Run::Function:
        base = realm.builtin_functions;
        tag = ValueTag::BuiltinFunction;
        break;
    }
    uint64_t index = uint64_t(base) + slot.offset;
    if (index > UINT32_MAX) {
        engine_stop(texts::arithmetic_overflow);
    }
    if (slot.offset != 0 && index == UINT32_MAX) {
        engine_stop(texts::index_max);
    }
    return Value::heap(tag, uint32_t(index));
}

}
