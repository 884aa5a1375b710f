#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/root_slot.h"

namespace ozmin::vm {

// An environment handle of any kind held across a call that can allocate or run script: its
// index takes a slot under the root tag of its kind, so the collector renumbers it as it moves
// the records; the kind stays here. A none handle takes no slot.
template<> class Rooted<Environment> {
public:
    Rooted(ScopedRoots& roots, Environment env)
        : m_roots(roots)
        , m_kind(env.kind)
        , m_slot(env.is_none() ? none : roots.push_heap_root(root_tag(env.kind), env.index))
    {
    }
    ~Rooted()
    {
        if (m_slot != none) {
            (void)m_roots.take_typed(m_slot, root_tag(m_kind));
        }
    }
    Rooted(Rooted const&) = delete;
    Rooted& operator=(Rooted const&) = delete;

    Environment get() const
    {
        if (m_slot == none) {
            return Environment();
        }
        return Environment { m_kind, m_roots.get_typed(m_slot, root_tag(m_kind)) };
    }

private:
    static constexpr uint32_t none = UINT32_MAX;

    static uint8_t root_tag(EnvironmentKind kind)
    {
        switch (kind) {
        case EnvironmentKind::Declarative:
            return RootTagOf<kinds::DeclarativeEnvironment>::value;
        case EnvironmentKind::Function:
            return RootTagOf<kinds::FunctionEnvironment>::value;
        case EnvironmentKind::Global:
            return RootTagOf<kinds::GlobalEnvironment>::value;
        case EnvironmentKind::Module:
            return RootTagOf<kinds::ModuleEnvironment>::value;
        case EnvironmentKind::Object:
            return RootTagOf<kinds::ObjectEnvironment>::value;
        case EnvironmentKind::None:
            break;
        }
        engine_stop(texts::invalid_environment_handle);
    }

    ScopedRoots& m_roots;
    EnvironmentKind m_kind;
    uint32_t m_slot;
};

}
