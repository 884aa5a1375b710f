#pragma once

#include <string>
#include <string_view>

namespace ozmin::vm {

// The engine's stop: a broken invariant inside the engine. It unwinds to the embedding
// entry point, which tears the engine down and reports `text()`. Nothing else catches it.
class EngineStop {
public:
    explicit EngineStop(std::string text)
        : m_text(std::move(text))
    {
    }
    std::string const& text() const { return m_text; }

private:
    std::string m_text;
};

// Stops the engine with a fixed text. Never returns.
[[noreturn]] [[gnu::cold]] void engine_stop(std::string_view text);

// Stops the engine with "<type name> index out of bounds".
[[noreturn]] [[gnu::cold]] void engine_stop_index_out_of_bounds(std::string_view type_name);

// Stops the engine unless `condition` holds; `text` is the stop's text.
inline void engine_check(bool condition, std::string_view text)
{
    if (!condition) [[unlikely]] {
        engine_stop(text);
    }
}

}
