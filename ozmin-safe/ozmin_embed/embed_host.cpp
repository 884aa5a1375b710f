#include "ozmin-safe/ozmin_embed/embed_host.h"

#include "base/check.h"

namespace ozmin::vm::embedding {

namespace {

// Engine entries nest only through host functions that enter another engine, each a native
// call chain of its own, so this depth is never reached by a working embedder.
constexpr uint32_t host_stack_capacity = 256;

// Plain storage, so that the thread's teardown runs no destructor; every entry pops what it
// pushed, so the stack is empty whenever a thread can end.
thread_local HostRecord* t_host_stack[host_stack_capacity];
thread_local uint32_t t_host_stack_depth = 0;

}

void HostRecord::release()
{
    BASE_CHECK(m_references > 0);
    if (--m_references == 0) {
        delete this;
    }
}

void embed_host_push(HostRecordRef const& record)
{
    BASE_CHECK(record);
    BASE_CHECK(t_host_stack_depth < host_stack_capacity);
    record->retain();
    t_host_stack[t_host_stack_depth++] = record.get();
}

void embed_host_pop()
{
    if (t_host_stack_depth == 0) {
        return;
    }
    HostRecord* record = t_host_stack[--t_host_stack_depth];
    t_host_stack[t_host_stack_depth] = nullptr;
    record->release();
}

HostRecordRef current_host()
{
    if (t_host_stack_depth == 0) {
        return {};
    }
    return HostRecordRef(t_host_stack[t_host_stack_depth - 1]);
}

uint32_t host_stack_depth_for_testing() { return t_host_stack_depth; }

}
