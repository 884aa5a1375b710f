#include "brindle/element/class_names.h"

#include <algorithm>

namespace brindle::element {

ClassNames ClassNames::split(std::string_view text)
{
    ClassNames names;
    // OPTIMIZATION: a text that is its names joined by single spaces already (nearly every
    // class attribute) is taken whole, in one pass.
    if (is_joined(text)) {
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
