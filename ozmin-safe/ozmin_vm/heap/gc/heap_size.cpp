/*
 * Estimates how many bytes the heap holds and turns that usage into the number of new bytes
 * allowed before the next collection. The estimate sums record counts times per-record charges and
 * then walks the records whose owned storage varies. `next_budget` takes its figures only from its
 * inputs, so the caller carries the estimate over and stores the raised minimum back. Sums and
 * products in the estimate saturate, so a huge heap reads as the largest figure and not as a small
 * wrapped one.
 */
#include "ozmin-safe/ozmin_vm/heap/gc/heap_size.h"

#include <algorithm>
#include <utility>

#include "ozmin-safe/ozmin_vm/heap/element_array.h"

namespace ozmin::vm::gc {

namespace {

// An unsigned sum that wrapped is smaller than either operand, which is what the comparison
// detects.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? ~uint64_t(0) : a + b; }
uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    // Tests by division, before multiplying, whether the product would overflow; the zero test
    // keeps the division defined.
    if (a != 0 && b > ~uint64_t(0) / a) {
        return ~uint64_t(0);
    }
    return a * b;
}

// Record sizes of the storage the kind list gives no charge for. The declarative, function and
// private records count their real size, so that the heap limit counts what they use.
constexpr uint64_t declarative_environment_bytes = sizeof(DeclarativeEnvironmentRecord);
constexpr uint64_t function_environment_bytes = sizeof(FunctionEnvironmentRecord);
constexpr uint64_t global_environment_bytes = 64;
constexpr uint64_t object_environment_bytes = 20;
constexpr uint64_t module_environment_bytes = 56;
constexpr uint64_t private_environment_bytes = sizeof(PrivateEnvironmentRecord);
// A slot of a binding name index: the key, the position and the table's control byte.
constexpr uint64_t name_index_slot_bytes = sizeof(std::pair<uint64_t, uint32_t>) + 1;
// A shape and its transition entry.
constexpr uint64_t shape_bytes = 20 + 40;
constexpr uint64_t side_table_slot_bytes = 24;
constexpr uint64_t storage_slot_bytes = 8;

// Counts the key or element slots of one capacity class. Flat storage counts its size, while boxed
// storage counts each buffer's capacity, so reserved but unfilled slots are included there.
template<typename Entry> uint64_t class_store_slots(ClassStore<Entry> const& store)
{
    if (!store.boxed) {
        return store.flat.size();
    }
    uint64_t slots = 0;
    for (auto const& buffer : store.buffers) {
        slots = saturating_add(slots, buffer.capacity());
    }
    return slots;
}

// The storage a declarative record owns beside itself: its bindings past the inline one and
// its name index.
uint64_t declarative_owned_bytes(DeclarativeEnvironmentRecord const& record)
{
    // Capacity, not the number of bindings, because unfilled room takes memory too. Bindings held
    // inline are already part of the record's own size.
    uint64_t bytes = saturating_mul(record.bindings.outside_capacity(), sizeof(Binding));
    if (record.name_index) {
        bytes = saturating_add(bytes,
            saturating_add(sizeof(BindingNameIndex),
                saturating_mul(record.name_index->positions.capacity(), name_index_slot_bytes)));
    }
    return bytes;
}

}

uint64_t heap_size_estimate(Heap& heap)
{
    uint64_t size = 0;
    auto add = [&](uint64_t bytes) { size = saturating_add(size, bytes); };
#define OZMIN_VM_GC_SIZE_VECTOR(suffix, Kind, printed, TagName, tag, storage, member, Record, charge, ...)             \
    OZMIN_VM_STORAGE_##storage(add(saturating_mul(heap.member.size(), charge));)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_SIZE_VECTOR)
#undef OZMIN_VM_GC_SIZE_VECTOR
    add(saturating_mul(heap.arrays.size(), charges::array));
    add(saturating_mul(heap.environments.declaratives.size(), declarative_environment_bytes));
    add(saturating_mul(heap.environments.functions.size(), function_environment_bytes));
    add(saturating_mul(heap.environments.globals.size(), global_environment_bytes));
    add(saturating_mul(heap.environments.objects.size(), object_environment_bytes));
    add(saturating_mul(heap.environments.modules.size(), module_environment_bytes));
    add(saturating_mul(heap.environments.privates.size(), private_environment_bytes));
    add(saturating_mul(heap.shapes.count(), shape_bytes));
    // Handles are 1-based, so the loop runs from 1 up to and including the size.
    for (uint32_t handle = 1; handle <= heap.environments.declaratives.size(); ++handle) {
        add(declarative_owned_bytes(heap.environments.declaratives[DeclarativeEnvironmentIndex::from_u32(handle)]));
    }

    for (size_t position = 0; position < heap.strings.size(); ++position) {
        StringRecord const& record = heap.strings[HeapStringIndex::from_position(uint32_t(position))];
        // A slice is charged a fixed amount because its text belongs to the shared store, whose
        // live bytes are added once after the loop; adding each slice's length would count shared
        // text repeatedly.
        add(record.storage() == StringRecord::Storage::Slice ? charges::slice_external : record.byte_length());
    }
    add(heap.shared_text_counters->live_bytes.load());
    for (size_t position = 0; position < heap.array_buffers.size(); ++position) {
        ArrayBufferHeapData const& buffer = heap.array_buffers[ArrayBufferIndex::from_position(uint32_t(position))];
        // A buffer without a block adds nothing here, whatever its `byte_length` says.
        if (buffer.block != nullptr) {
            add(buffer.byte_length);
        }
    }
    // The two empty classes hold no storage.
    for (uint8_t cls = uint8_t(CapacityClass::E1); cls <= uint8_t(CapacityClass::E32); ++cls) {
        add(saturating_mul(class_store_slots(heap.element_arrays.keys(CapacityClass(cls))), storage_slot_bytes));
        add(saturating_mul(class_store_slots(heap.element_arrays.elements(CapacityClass(cls))), storage_slot_bytes));
    }
    add(saturating_mul(
        heap.typed_array_byte_offsets.capacity() + heap.typed_array_lengths.capacity(), side_table_slot_bytes));
    return size;
}

Budget next_budget(BudgetInputs const& inputs)
{
    Budget budget;
    if (inputs.host_bytes) {
        uint64_t host = *inputs.host_bytes;
        budget.usage = host;
        // Multiplying before dividing keeps the fraction in 1/256 units: a host figure of 8 MiB
        // over an estimate of 4 MiB gives 512. An estimate of zero divides by 1 instead.
        uint64_t ratio = saturating_mul(host, 256) / std::max<uint64_t>(inputs.estimate, 1);
        budget.ratio = std::clamp<uint64_t>(ratio, 256, 4096);
    } else {
        budget.usage = inputs.estimate;
    }
    uint64_t const usage = budget.usage;
    // Can raise the minimum but never lower it. With a usage of 8 MiB and a minimum of 2 MiB it
    // becomes 4 MiB, and the cap stops further growth from there.
    budget.minimum_budget = std::max(inputs.minimum_budget, std::min<uint64_t>(usage / 2, 0x400000));
    uint64_t const floor = budget.minimum_budget;
    if (!inputs.heap_limit) {
        budget.allocation_budget = floor;
        return budget;
    }
    uint64_t const limit = *inputs.heap_limit;
    // Past the limit the room is zero; the plain unsigned subtraction would wrap to a huge one.
    uint64_t const room = usage <= limit ? limit - usage : 0;
    uint64_t share = 0;
    if (budget.ratio) {
        uint64_t const ratio = *budget.ratio;
        // With 4 MiB of room and a ratio of 512, the first term is 4 MiB * 256 / 512 / 2 = 1 MiB
        // and the second 128 KiB, so the share is 1 MiB. The clamp keeps the ratio at 256 or more,
        // so neither division can be by zero.
        share = std::max(saturating_mul(room, 256) / ratio / 2, uint64_t(0x4000000) / ratio);
    } else {
        share = std::max<uint64_t>(room / 4, 0x40000);
    }
    // Under a limit the floor acts as an upper bound, so the budget may be smaller than the
    // minimum budget.
    budget.allocation_budget = std::min(share, floor);
    // Usage exactly at the limit is not over it.
    budget.over_limit = usage > limit;
    return budget;
}

}
