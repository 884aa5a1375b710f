#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace base {

// What went wrong: one of the system's fixed failure texts, possibly built from
// fixed pieces and values. Modules keep their texts as named constants and build
// composite texts through one helper, so a text appears once in the code.
class Error {
public:
    // Implicit on purpose: a module's text constant is the error it names.
    Error(std::string_view text)
        : m_text(text)
    {
    }
    // Implicit on purpose: composite texts are built as strings.
    Error(std::string text)
        : m_text(std::move(text))
    {
    }
    // Implicit on purpose: string literals are text constants too.
    Error(char const* text)
        : m_text(text)
    {
    }

    std::string const& text() const { return m_text; }

    bool operator==(Error const&) const = default;

private:
    std::string m_text;
};

}
