#pragma once

#include <cstdint>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/kinds.h"

namespace ozmin::vm {

// One stop routine per kind: "Invalid handle <printed>(<handle - 1>)", or for a kind whose
// stale handle is a use after free, "<printed> use-after-free". Never returns.
#define OZMIN_VM_DECLARE_INVALID_HANDLE(suffix, ...)                                                                   \
    [[noreturn]] [[gnu::cold]] void invalid_handle_##suffix(uint32_t handle);
OZMIN_VM_HEAP_KINDS(OZMIN_VM_DECLARE_INVALID_HANDLE)
#undef OZMIN_VM_DECLARE_INVALID_HANDLE

// Handle kind tags: the printed name and the stop of each kind.
namespace kinds {
#define OZMIN_VM_DECLARE_KIND(suffix, Kind, printed, ...)                                                              \
    struct Kind {                                                                                                      \
        static constexpr std::string_view printed_name = #printed;                                                     \
        static constexpr std::string_view index_type_name = "BaseIndex<" #printed "HeapData>";                         \
        [[noreturn]] static void invalid(uint32_t handle) { invalid_handle_##suffix(handle); }                         \
    };
OZMIN_VM_HEAP_KINDS(OZMIN_VM_DECLARE_KIND)
#undef OZMIN_VM_DECLARE_KIND
}

// The typed 1-based 32-bit handle of one record kind; 0 means none.
template<typename Kind> class BaseIndex OZMIN_VM_EPOCH_STAMPED(BaseIndex<Kind>) {
public:
    constexpr BaseIndex() = default;
    static constexpr BaseIndex from_u32(uint32_t value) { return BaseIndex(value); }
    // The handle of the record at 0-based `position`.
    static constexpr BaseIndex from_position(uint32_t position) { return BaseIndex(position + 1); }

    constexpr uint32_t value(OZMIN_VM_USE_SITE) const
    {
        OZMIN_VM_CHECK_CURRENT();
        return m_value;
    }
    constexpr uint32_t position(OZMIN_VM_USE_SITE) const
    {
        OZMIN_VM_CHECK_CURRENT();
        return m_value - 1;
    }
    constexpr bool is_none() const { return m_value == 0; }
    constexpr bool operator==(BaseIndex const& other) const { return m_value == other.m_value; }

#if defined(OZMIN_VM_CHECK_ROOTING)
    bool stamp_names_record() const { return m_value != 0; }
    std::string_view stamp_kind() const { return Kind::printed_name; }
#endif

private:
    constexpr explicit BaseIndex(uint32_t value)
        : m_value(value)
    {
    }
    uint32_t m_value { 0 };
};

static_assert(sizeof(BaseIndex<kinds::HeapString>) == 4);

// `<Kind>Index` for every kind: `HeapStringIndex`, `OrdinaryObjectIndex`, `RealmIndex`...
#define OZMIN_VM_DECLARE_INDEX(suffix, Kind, ...) using Kind##Index = BaseIndex<kinds::Kind>;
OZMIN_VM_HEAP_KINDS(OZMIN_VM_DECLARE_INDEX)
#undef OZMIN_VM_DECLARE_INDEX

}

#if defined(OZMIN_VM_CHECK_ROOTING)
template<typename Kind>
struct std::allocator<ozmin::vm::BaseIndex<Kind>> : ::ozmin::vm::NativeHandleAllocator<ozmin::vm::BaseIndex<Kind>> {
    using ::ozmin::vm::NativeHandleAllocator<ozmin::vm::BaseIndex<Kind>>::NativeHandleAllocator;
};
#endif
