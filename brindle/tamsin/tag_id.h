#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brindle::tamsin {

// The parser's tag vocabulary: 0 to 152 are the known tags, `tag_unknown` any other
// name, `tag_none` no tag at all.
using TagId = std::uint32_t;

inline constexpr std::array<std::string_view, 153> tag_names = { "html", "head", "title", "base", "link", "meta",
    "style", "script", "noscript", "template", "body", "article", "section", "nav", "aside", "h1", "h2", "h3", "h4",
    "h5", "h6", "hgroup", "header", "footer", "address", "p", "hr", "pre", "blockquote", "ol", "ul", "li", "dl", "dt",
    "dd", "figure", "figcaption", "main", "div", "a", "em", "strong", "small", "s", "cite", "q", "dfn", "abbr", "data",
    "time", "code", "var", "samp", "kbd", "sub", "sup", "i", "b", "u", "mark", "ruby", "rt", "rp", "bdi", "bdo", "span",
    "br", "wbr", "ins", "del", "image", "img", "picture", "iframe", "embed", "object", "param", "video", "audio",
    "source", "track", "canvas", "map", "area", "math", "mi", "mo", "mn", "ms", "mtext", "mglyph", "malignmark",
    "annotation-xml", "svg", "foreignobject", "desc", "table", "caption", "colgroup", "col", "tbody", "thead", "tfoot",
    "tr", "td", "th", "form", "fieldset", "legend", "label", "input", "button", "select", "datalist", "optgroup",
    "option", "textarea", "keygen", "output", "progress", "meter", "details", "summary", "menu", "menuitem", "applet",
    "acronym", "bgsound", "dir", "frame", "frameset", "noframes", "isindex", "listing", "xmp", "nextid", "noembed",
    "plaintext", "rb", "strike", "basefont", "big", "blink", "center", "font", "marquee", "multicol", "nobr", "spacer",
    "dialog", "search", "tt", "rtc" };

inline constexpr TagId tag_unknown = 153;
inline constexpr TagId tag_none = 154;

// The names indexed by every tag id, 153 and 154 included (both without a name: an
// element of an unknown tag takes its name from the source text).
inline constexpr auto html_tag_names = [] {
    std::array<std::string_view, 155> names {};
    for (std::size_t i = 0; i < tag_names.size(); ++i) {
        names[i] = tag_names[i];
    }
    return names;
}();

// The id of a known tag name, for constants: `constexpr TagId tag_div = tag_of("div");`.
constexpr TagId tag_of(std::string_view name)
{
    for (TagId i = 0; i < tag_names.size(); ++i) {
        if (tag_names[i] == name) {
            return i;
        }
    }
    return tag_unknown;
}

// The TagId whose name equals `name` exactly (the tokenizer lowers ASCII letters
// first); `tag_unknown` for any other name, the empty one included.
TagId tag_id_of(std::string_view name);
// The same for a name of `length` bytes held in sixteen bytes padded with zero bytes.
TagId tag_id_of_padded(std::array<char, 16> const& name, std::size_t length);

namespace detail {

// OPTIMIZATION: names of up to eight bytes as one little-endian word, found by a
// multiplicative hash of the word in a second table, confirmed by one compare.
inline constexpr std::size_t short_tag_slot_count = 1024;
inline constexpr std::size_t short_tag_length = 8;

constexpr std::size_t short_tag_key(std::uint64_t word)
{
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> 54) % short_tag_slot_count;
}

struct ShortTagSlots {
    std::array<std::uint8_t, short_tag_slot_count> ids {};
    std::array<std::uint64_t, tag_names.size()> words {};
};

inline constexpr ShortTagSlots short_tag_slots = [] {
    ShortTagSlots slots;
    for (auto& id : slots.ids) {
        id = 0xFF;
    }
    for (TagId i = 0; i < tag_names.size(); ++i) {
        auto name = tag_names[i];
        if (name.size() > short_tag_length) {
            continue;
        }
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < name.size(); ++k) {
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[k])) << (8 * k);
        }
        slots.words[i] = word;
        auto key = short_tag_key(word);
        while (slots.ids[key] != 0xFF) {
            key = (key + 1) % short_tag_slot_count;
        }
        slots.ids[key] = static_cast<std::uint8_t>(i);
    }
    return slots;
}();

}

// Every name the word path cannot take.
TagId tag_id_of_written_slow(unsigned char const* data, std::size_t length);

// The id of the name in the `length` bytes at `data`, ASCII letters lowered first (as
// the tokenizer does); at least `available` >= `length` bytes are readable there.
// Inline: once per tag.
inline TagId tag_id_of_written(unsigned char const* data, std::size_t length, std::size_t available)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (length > 0 && length <= detail::short_tag_length && available >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data, 8);
            if (length < 8) {
                word &= (std::uint64_t { 1 } << (8 * length)) - 1;
            }
            constexpr std::uint64_t high_bits = 0x8080808080808080ull;
            if ((word & high_bits) == 0) {
                // Per byte, without carries between bytes below 0x80: the high bit
                // set for "A" to "Z", moved to the case bit.
                auto upper = (word + 0x3F3F3F3F3F3F3F3Full) & ~(word + 0x2525252525252525ull) & high_bits;
                word |= upper >> 2;
                auto key = detail::short_tag_key(word);
                while (true) {
                    auto id = detail::short_tag_slots.ids[key];
                    if (id == 0xFF) {
                        return tag_unknown;
                    }
                    if (detail::short_tag_slots.words[id] == word) {
                        return id;
                    }
                    key = (key + 1) % detail::short_tag_slot_count;
                }
            }
        }
    }
    return tag_id_of_written_slow(data, length);
}

namespace tag {
// clang-format off
inline constexpr TagId html = 0, head = 1, title = 2, base = 3, link = 4, meta = 5, style = 6, script = 7,
    noscript = 8, template_ = 9, body = 10, article = 11, section = 12, nav = 13, aside = 14, h1 = 15, h2 = 16,
    h3 = 17, h4 = 18, h5 = 19, h6 = 20, hgroup = 21, header = 22, footer = 23, address = 24, p = 25, hr = 26,
    pre = 27, blockquote = 28, ol = 29, ul = 30, li = 31, dl = 32, dt = 33, dd = 34, figure = 35, figcaption = 36,
    main = 37, div = 38, a = 39, em = 40, strong = 41, small = 42, s = 43, cite = 44, q = 45, dfn = 46, abbr = 47,
    data = 48, time = 49, code = 50, var = 51, samp = 52, kbd = 53, sub = 54, sup = 55, i = 56, b = 57, u = 58,
    mark = 59, ruby = 60, rt = 61, rp = 62, bdi = 63, bdo = 64, span = 65, br = 66, wbr = 67, ins = 68, del = 69,
    image = 70, img = 71, picture = 72, iframe = 73, embed = 74, object = 75, param = 76, video = 77, audio = 78,
    source = 79, track = 80, canvas = 81, map = 82, area = 83, math = 84, mi = 85, mo = 86, mn = 87, ms = 88,
    mtext = 89, mglyph = 90, malignmark = 91, annotation_xml = 92, svg = 93, foreignobject = 94, desc = 95,
    table = 96, caption = 97, colgroup = 98, col = 99, tbody = 100, thead = 101, tfoot = 102, tr = 103, td = 104,
    th = 105, form = 106, fieldset = 107, legend = 108, label = 109, input = 110, button = 111, select = 112,
    datalist = 113, optgroup = 114, option = 115, textarea = 116, keygen = 117, output = 118, progress = 119,
    meter = 120, details = 121, summary = 122, menu = 123, menuitem = 124, applet = 125, acronym = 126,
    bgsound = 127, dir = 128, frame = 129, frameset = 130, noframes = 131, isindex = 132, listing = 133, xmp = 134,
    nextid = 135, noembed = 136, plaintext = 137, rb = 138, strike = 139, basefont = 140, big = 141, blink = 142,
    center = 143, font = 144, marquee = 145, multicol = 146, nobr = 147, spacer = 148, dialog = 149, search = 150,
    tt = 151, rtc = 152;
// clang-format on
}

static_assert(tag_of("template") == tag::template_ && tag_of("rtc") == tag::rtc && tag_of("font") == tag::font);
static_assert(tag_of("input") == tag::input && tag_of("dialog") == tag::dialog && tag_of("picture") == tag::picture);

}
