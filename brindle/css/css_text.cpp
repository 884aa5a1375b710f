/*
 * Holds the out-of-line parts of the token text: the move to a heap block, and joining and
 * printing.
 */
#include "brindle/css/css_text.h"

#include <ostream>

namespace brindle::css {

void CssText::assign_to_heap(std::string_view text)
{
    auto* block = new char[text.size()];
    std::memcpy(block, text.data(), text.size());
    // The old block goes only after the copy, since `text` may point into it; if `new` throws, the
    // old text is still whole.
    release();
    auto size = text.size();
    std::memcpy(m_bytes, &block, sizeof block);
    std::memcpy(m_bytes + sizeof block, &size, sizeof size);
    m_bytes[tag_index] = static_cast<char>(heap_tag);
}

std::string operator+(char a, CssText const& b)
{
    std::string out(1, a);
    out += b.view();
    return out;
}

std::string operator+(std::string_view a, CssText const& b)
{
    std::string out(a);
    out += b.view();
    return out;
}

std::string operator+(CssText const& a, char b)
{
    std::string out(a.view());
    out += b;
    return out;
}

std::string operator+(CssText const& a, std::string_view b)
{
    std::string out(a.view());
    out += b;
    return out;
}

std::ostream& operator<<(std::ostream& out, CssText const& text) { return out << text.view(); }

}
