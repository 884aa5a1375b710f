#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The rooted argument list of `with_scoped_arguments`: it reads the values from their parked
// vector each time, so it answers what a collection left there.
class ScopedArguments {
public:
    ScopedArguments(Agent& agent, uint32_t collection)
        : m_agent(agent)
        , m_collection(collection)
    {
    }
    ArgumentsList list() const
    {
        std::span<Value const> values = m_agent.scoped_collections.values_at(m_collection);
        return ArgumentsList(values.data(), uint32_t(values.size()));
    }

private:
    Agent& m_agent;
    uint32_t m_collection;
};

namespace detail {
// The spare vectors a scoped argument list gives back: at most this many, of at most this
// many values.
inline constexpr size_t scoped_argument_pool_limit = 16;
inline constexpr size_t scoped_argument_capacity_limit = 64;
}

// ArgumentsList::with_scoped: runs `operation` (which may collect and run script) with the
// caller's `arguments` parked in a rooted collection, then copies the values back into
// `arguments` so that the caller holds what the collector left. The scoped roots pushed by the
// operation are dropped when it returns. The vector comes from and goes back to the agent's
// pool of spare argument buffers.
template<typename Operation> auto with_scoped_arguments(Agent& agent, std::span<Value> arguments, Operation&& operation)
{
    std::vector<Value> vector;
    if (!arguments.empty()) {
        auto& pool = agent.argument_buffer_pool;
        if (!pool.empty()) {
            vector = std::move(pool.back());
            pool.pop_back();
            vector.clear();
        }
        vector.assign(arguments.begin(), arguments.end());
    }
    uint32_t collection = agent.scoped_collections.push_values(std::move(vector));
    size_t roots = agent.scoped_roots.length();
    auto result = operation(ScopedArguments(agent, collection));
    agent.scoped_roots.truncate(roots);
    (void)agent.scoped_collections.values_at(collection);
    std::vector<Value> back = agent.scoped_collections.release_values(collection);
    std::copy_n(back.begin(), std::min(back.size(), arguments.size()), arguments.begin());
    size_t capacity = back.capacity();
    if (capacity >= 1 && capacity <= detail::scoped_argument_capacity_limit
        && agent.argument_buffer_pool.size() < detail::scoped_argument_pool_limit) {
        back.clear();
        agent.argument_buffer_pool.push_back(std::move(back));
    }
    return result;
}

}
