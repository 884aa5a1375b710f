/*
 * Turns a prototype kind into a tagged heap value: the kind's slot picks a realm base and an
 * offset, and the checked sum becomes the index.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

Value intrinsic_prototype_for(RealmIntrinsicBases const& realm, ProtoIntrinsics kind)
{
    IntrinsicPrototypeSlot const slot = intrinsic_prototype_slot(kind);
    uint32_t base = 0;
    ValueTag tag = ValueTag::Object;
    switch (slot.run) {
    case IntrinsicPrototypeSlot::Run::Object:
        base = realm.objects;
        break;
    case IntrinsicPrototypeSlot::Run::Primitive:
        base = realm.primitive_objects;
        tag = ValueTag::PrimitiveObject;
        break;
    case IntrinsicPrototypeSlot::Run::Array:
        base = realm.array;
        tag = ValueTag::Array;
        break;
    case IntrinsicPrototypeSlot::Run::Function:
        base = realm.builtin_functions;
        tag = ValueTag::BuiltinFunction;
        break;
    }
    // Added in 64 bits, so a sum past the 32-bit range is seen below instead of wrapping to a low
    // handle.
    uint64_t index = uint64_t(base) + slot.offset;
    if (index > UINT32_MAX) {
        engine_stop(texts::arithmetic_overflow);
    }
    // A base with offset 0 passes unchanged; a derived index must stay below UINT32_MAX.
    if (slot.offset != 0 && index == UINT32_MAX) {
        engine_stop(texts::index_max);
    }
    return Value::heap(tag, uint32_t(index));
}

}
