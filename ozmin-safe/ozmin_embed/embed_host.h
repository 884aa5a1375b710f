#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ozmin-safe/ozmin_embed/host_value.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/promise_job_records.h"

namespace ozmin::vm::embedding {

// The embedder's side of an engine: the five operations the engine's hooks forward to. The
// embedder keeps it alive for as long as any engine made with it.
class EmbedHost {
public:
    virtual ~EmbedHost() = default;
    // Runs the host function installed under `host_id` with the converted arguments.
    virtual HostResult call_host_function(uint32_t host_id, std::vector<HostValue> arguments) = 0;
    // Whether the running script must stop now.
    virtual bool poll_interrupt() = 0;
    // The local time-zone offset in milliseconds for the time value `time`.
    virtual double local_time_zone_offset(double time) = 0;
    // The bytes the host attributes to the engine, or none.
    virtual std::optional<uint64_t> heap_usage() = 0;
    // Runs `work` with the thread's allocations charged to no engine, then restores the slot.
    virtual void run_unmetered(std::function<void()> const& work) = 0;
};

// The host of throw-away engines: no host functions (undefined), never interrupted, offset 0,
// no usage figure, and `run_unmetered` runs its work directly.
class NoHost final : public EmbedHost {
public:
    HostResult call_host_function(uint32_t, std::vector<HostValue>) override { return {}; }
    bool poll_interrupt() override { return false; }
    double local_time_zone_offset(double) override { return 0; }
    std::optional<uint64_t> heap_usage() override { return std::nullopt; }
    void run_unmetered(std::function<void()> const& work) override { work(); }
};

// One engine's host record: the embedder's host, the promise jobs waiting to run and the host
// ids of the installed host functions by slot number. Reference-counted without atomics: it
// lives on its engine's thread only.
class HostRecord {
public:
    explicit HostRecord(EmbedHost& host)
        : m_host(host)
    {
    }
    HostRecord(HostRecord const&) = delete;
    HostRecord& operator=(HostRecord const&) = delete;

    EmbedHost& host() const { return m_host; }
    // The pending promise jobs, oldest first; the embedder drains them from the front.
    std::deque<PromiseJobRecord>& pending_jobs() { return m_pending_jobs; }
    // The host id of each installed host function; the position is the slot number.
    std::vector<uint32_t>& slots() { return m_slots; }

    void retain() { ++m_references; }
    // Drops one reference; the last one frees the record.
    void release();

private:
    ~HostRecord() = default;

    EmbedHost& m_host;
    std::deque<PromiseJobRecord> m_pending_jobs;
    std::vector<uint32_t> m_slots;
    uint32_t m_references { 0 };
};

// A counted reference to a host record.
class HostRecordRef {
public:
    HostRecordRef() = default;
    explicit HostRecordRef(HostRecord* record)
        : m_record(record)
    {
        if (m_record) {
            m_record->retain();
        }
    }
    HostRecordRef(HostRecordRef const& other)
        : HostRecordRef(other.m_record)
    {
    }
    HostRecordRef(HostRecordRef&& other) noexcept
        : m_record(std::exchange(other.m_record, nullptr))
    {
    }
    HostRecordRef& operator=(HostRecordRef other) noexcept
    {
        std::swap(m_record, other.m_record);
        return *this;
    }
    ~HostRecordRef()
    {
        if (m_record) {
            m_record->release();
        }
    }
    // A new record for `host`, with this as its first reference.
    static HostRecordRef create(EmbedHost& host) { return HostRecordRef(new HostRecord(host)); }

    HostRecord* get() const { return m_record; }
    HostRecord* operator->() const { return m_record; }
    explicit operator bool() const { return m_record != nullptr; }

private:
    HostRecord* m_record { nullptr };
};

// The thread's host stack: the host record of each engine entry in progress, innermost last.
// Pushes and pops pair strictly around every entry.
void embed_host_push(HostRecordRef const& record);
// Removes the innermost entry; an empty stack stays empty.
void embed_host_pop();
// The innermost host record, or none when no entry is in progress on this thread.
HostRecordRef current_host();
// The number of records on the thread's host stack.
uint32_t host_stack_depth_for_testing();

// Pushes `record` for the scope's lifetime.
class HostStackScope {
public:
    explicit HostStackScope(HostRecordRef const& record) { embed_host_push(record); }
    ~HostStackScope() { embed_host_pop(); }
    HostStackScope(HostStackScope const&) = delete;
    HostStackScope& operator=(HostStackScope const&) = delete;
};

}
