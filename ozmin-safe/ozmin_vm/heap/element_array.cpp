/*
 * Maps lengths to capacity classes and sets up one key store and one element store per non-empty
 * class. Class numbers 2 to 12 sit at store positions 0 to 10, hence the subtraction of 2
 * throughout.
 */
#include "ozmin-safe/ozmin_vm/heap/element_array.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/class_store.h"

namespace ozmin::vm {

using namespace class_store;

uint64_t class_vector_size(CapacityClass cls)
{
    // The table's 32-bit entry for `E32` is one short of 2^32, so the true size is given here.
    return cls == CapacityClass::E32 ? uint64_t(1) << 32 : class_capacity_table[uint8_t(cls)];
}

CapacityClass class_for_length(uint64_t length)
{
    if (length == 0) {
        return CapacityClass::Empty;
    }
    // The first fit wins as capacities ascend: length 16 gives `E4`, 17 gives `E6`, and anything
    // above 16777216 falls through to `E32`.
    for (uint8_t key = 2; key <= 11; ++key) {
        if (length <= class_capacity_table[key]) {
            return CapacityClass(key);
        }
    }
    return CapacityClass::E32;
}

std::string_view class_name(CapacityClass cls)
{
    static constexpr std::string_view names[13]
        = { "Empty", "EmptyIntrinsic", "E1", "E2", "E3", "E4", "E6", "E8", "E10", "E12", "E16", "E24", "E32" };
    return names[uint8_t(cls)];
}

ElementArrays::ElementArrays()
{
    for (uint8_t key = 2; key <= 12; ++key) {
        auto cls = CapacityClass(key);
        m_keys[key - 2].n = class_vector_size(cls);
        m_keys[key - 2].boxed = key >= 11;
        m_elements[key - 2].n = class_vector_size(cls);
        // Element vectors of the 65,536-place class are boxed as well: an Array of 4,097
        // elements would else hold 65,536 places, filled and copied as its store grows.
        m_elements[key - 2].boxed = key >= 10;
    }
}

KeyStore& ElementArrays::keys(CapacityClass cls)
{
    // Without this stop, an empty class would index before the array's start.
    if (is_empty_class(cls) || uint8_t(cls) > 12) {
        engine_stop(texts::unreachable);
    }
    return m_keys[uint8_t(cls) - 2];
}

}
