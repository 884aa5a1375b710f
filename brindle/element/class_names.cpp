#include "brindle/element/class_names.h"

#include <algorithm>

namespace brindle::element {

ClassNames ClassNames::split(std::string_view text)
{
    auto is_separator = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
    ClassNames names;
    // OPTIMIZATION: a text that is its names joined by single spaces already (nearly every
    // class attribute) is taken whole, in one pass.
    bool joined = !text.empty() && text.front() != ' ' && text.back() != ' ';
    for (std::size_t at = 0; at < text.size() && joined; ++at) {
        char const c = text[at];
        joined = c == ' ' ? text[at - 1] != ' ' : !is_separator(c);
    }
    if (joined) {
        names.m_joined.assign(text);
        return names;
    }
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && is_separator(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            return names;
        }
        std::size_t const start = i;
        while (i < text.size() && !is_separator(text[i])) {
            ++i;
        }
        if (!names.m_joined.empty()) {
            names.m_joined += ' ';
        }
        names.m_joined.append(text.substr(start, i - start));
    }
}

std::size_t ClassNames::size() const
{
    if (m_joined.empty()) {
        return 0;
    }
    return 1 + static_cast<std::size_t>(std::count(m_joined.begin(), m_joined.end(), ' '));
}

}
