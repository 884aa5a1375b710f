#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

namespace ozmin::vm {

// The ECMAScript code state of an execution context.
struct CodeState {
    Environment lexical_environment;
    Environment variable_environment;
    // The this cache: meaningful only while `this_cache_environment` equals the variable
    // environment; an empty `this_cache_value` stands for the realm's global this, read on
    // first use.
    Environment this_cache_environment;
    Value this_cache_value;
    // The source code record of the running code.
    SourceCodeIndex source_code;
    // The PrivateEnvironment record (none = no private names in scope).
    PrivateEnvironmentIndex private_environment;
    bool strict { false };
};

// One entry of the agent's execution-context stack; the top entry is the running execution
// context. Built-in functions run in contexts without code state.
struct ExecutionContext {
    // The Script or Module record (empty for built-in functions).
    Value script_or_module;
    std::optional<CodeState> code;
    // The function object (empty for scripts, modules and eval code).
    Value function;
    RealmIndex realm;
};
// The stack's records past the top are dead and overwritten whole, so a context needs no
// destructor; the sanitizer build's rooting check stamps each handle it copies, so there a
// context is not copied as bytes.
static_assert(std::is_trivially_destructible_v<ExecutionContext>);
#if !defined(OZMIN_VM_CHECK_ROOTING)
static_assert(std::is_trivially_copyable_v<ExecutionContext>);
#endif

// The agent's execution-context stack, with a vector's interface. OPTIMIZATION: the records
// past the top stay made, so a push is one compare and a copy in place, inline at every call
// (a vector's push is a call out of line, and its size divides by the record's 68 bytes).
// The records past the top are dead: nothing reads them, and each push overwrites one whole.
class ExecutionContextStack {
public:
    using value_type = ExecutionContext;
    using iterator = ExecutionContext*;
    using const_iterator = ExecutionContext const*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    ExecutionContext* data() { return m_records.data(); }
    ExecutionContext const* data() const { return m_records.data(); }
    ExecutionContext& operator[](size_t index) { return m_records.data()[index]; }
    ExecutionContext const& operator[](size_t index) const { return m_records.data()[index]; }
    ExecutionContext& back() { return m_records.data()[m_size - 1]; }
    ExecutionContext const& back() const { return m_records.data()[m_size - 1]; }
    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // `context` may be one of the stack's own, which a growth moves: it is copied first.
    void push_back(ExecutionContext const& context)
    {
        ExecutionContext const copy = context;
        push_slot() = copy;
    }
    // Pushes a context whose every field the caller stores at once: the slot holds a dead
    // record until then. OPTIMIZATION: no context is made apart and copied in.
    [[gnu::always_inline]] ExecutionContext& push_slot()
    {
        if (m_size == m_capacity) [[unlikely]] {
            grow();
        }
        return m_records.data()[m_size++];
    }
    void pop_back()
    {
        if (m_size != 0) [[likely]] {
            --m_size;
        }
    }
    void clear() { m_size = 0; }
    // Keeps the first `count` contexts, or adds empty ones up to `count`.
    void resize(size_t count)
    {
        while (m_size < count) {
            push_back(ExecutionContext {});
        }
        m_size = count;
    }
    // Removes the contexts from `first` to `last`, moving the ones above down.
    iterator erase(const_iterator first, const_iterator last)
    {
        size_t const from = size_t(first - data());
        size_t const to = size_t(last - data());
        for (size_t i = to; i < m_size; ++i) {
            m_records[from + i - to] = m_records[i];
        }
        m_size -= to - from;
        return data() + from;
    }

private:
    [[gnu::noinline]] void grow()
    {
        m_capacity = m_capacity < 16 ? 16 : m_capacity * 2;
        m_records.resize(m_capacity);
    }

    // `m_capacity` records, the first `m_size` of them live.
    std::vector<ExecutionContext> m_records;
    size_t m_size { 0 };
    size_t m_capacity { 0 };
};

}
