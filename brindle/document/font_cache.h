#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brindle/element/font_key.h"

namespace brindle::document {

using element::FontEntry;
using element::FontKey;
using element::KeyShadow;

class DocumentContainer;

// The text a key is cached under: every member of the key but the kind bytes of its
// colours, in a fixed order (see `font_key_text`'s definition for the format).
std::string font_key_text(FontKey const& key);

// A number with six decimals, as the key text writes it: "inf", "-inf", "nan", "-nan", and
// "-nan(ind)" for the NaN that invalid operations give (sign set, quiet, no payload).
std::string font_number_text(float value);

// A document's fonts by key text. Only grows; lives as long as its document. Belongs to the
// document's thread; a use during its own update is a broken invariant.
class FontCache {
public:
    // The font for `key`: handle 0 without metrics for a size below 0.0001 in magnitude
    // (the container is not asked); else the cached entry, or the container's answer for a
    // new key text, cached. A handle that a re-entrant creation made for the same text is
    // given back to the container when the new answer replaces it.
    FontEntry get_font(DocumentContainer& container, FontKey const& key);

    std::size_t size() const { return m_entries.size(); }

private:
    std::map<std::string, FontEntry, std::less<>> m_entries;
    // OPTIMIZATION: the last few keys asked for and their entries, so that the elements
    // of a page, which take turns among a few fonts, skip making the key text. Found only
    // for a key equal member by member (numbers by their bits), which has the same text;
    // emptied whenever the map is written.
    struct Recent {
        FontKey key;
        FontEntry entry;
    };
    static constexpr std::size_t recent_limit = 4;
    std::vector<Recent> m_recent;
    std::size_t m_recent_next { 0 };
    void remember(FontKey const& key, FontEntry const& entry);
    // 1 while the map is being written.
    std::uint8_t m_writing { 0 };
};

}
