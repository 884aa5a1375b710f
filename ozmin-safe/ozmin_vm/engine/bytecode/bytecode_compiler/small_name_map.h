#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

namespace ozmin::vm::bytecode {

// Names to values, searched in order while few, as the names of most classes and blocks are, so
// that it costs no allocation then; hashed past that, so that thousands of names stay linear.
template<typename V> class SmallNameMap {
public:
    // The value of `name`, inserted as `value` when the map holds none; `inserted` tells which.
    V& try_emplace(std::string_view name, V value, bool* inserted = nullptr)
    {
        if (V* held = find(name)) {
            if (inserted != nullptr) {
                *inserted = false;
            }
            return *held;
        }
        if (inserted != nullptr) {
            *inserted = true;
        }
        if (m_hashed.empty() && m_small.size() < small_limit) {
            return m_small.emplace_back(name, value).second;
        }
        if (m_hashed.empty()) {
            m_hashed.insert(m_small.begin(), m_small.end());
        }
        return m_hashed.try_emplace(name, value).first->second;
    }
    V* find(std::string_view name)
    {
        if (!m_hashed.empty()) {
            auto const found = m_hashed.find(name);
            return found == m_hashed.end() ? nullptr : &found->second;
        }
        for (auto& [held, value] : m_small) {
            if (held == name) {
                return &value;
            }
        }
        return nullptr;
    }
    size_t size() const { return m_hashed.empty() ? m_small.size() : m_hashed.size(); }
    bool empty() const { return size() == 0; }

private:
    static constexpr size_t small_limit = 16;
    absl::InlinedVector<std::pair<std::string_view, V>, small_limit> m_small;
    absl::flat_hash_map<std::string_view, V> m_hashed;
};

}
