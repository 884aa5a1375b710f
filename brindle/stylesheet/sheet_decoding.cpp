/*
 * Turns the raw bytes of a style sheet into UTF-8 text, with a leading byte order mark choosing
 * between UTF-8 and the two UTF-16 orders. Malformed input never fails; it becomes replacement
 * characters. A separate check tells whether decoding would give the same bytes back, which lets
 * the sheet parser skip the decoded copy. The check repeats the UTF-8 decoder's byte ranges, so
 * the two have to change together.
 */
#include <cstdint>
#include <cstring>

#include "brindle/css/css_tokenizer.h"
#include "brindle/stylesheet/style_sheet.h"

namespace brindle::stylesheet {

namespace {

// Takes three bytes in UTF-8, so output for malformed input can be longer than the input.
constexpr std::uint32_t replacement_character = 0xFFFD;

// WHATWG Encoding, UTF-8 decoder.
void decode_utf8(std::string_view bytes, std::string& out)
{
    std::uint32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it, and only for
    // the second byte of the sequence.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (bytes_needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                // OPTIMIZATION: runs of ASCII are copied at once.
                auto start = i - 1;
                // The bound keeps the eight-byte read inside the input, and the mask finds a set
                // high bit in any of the eight bytes, whatever the machine's byte order.
                while (i + 8 <= bytes.size()) {
                    std::uint64_t word;
                    std::memcpy(&word, bytes.data() + i, sizeof word);
                    if ((word & 0x8080808080808080ULL) != 0) {
                        break;
                    }
                    i += 8;
                }
                // Picks up the ASCII bytes before the one that stopped the loop above, or the last
                // few of the input.
                while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) <= 0x7F) {
                    ++i;
                }
                out.append(bytes, start, i - start);
                continue;
            }
            // C0 and C1 are left out because they could only encode values below 0x80, which take
            // one byte.
            if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // After E0 a smaller second byte would encode a value below U+0800 in too many
                // bytes; after ED a larger one would give a surrogate, U+D800 to U+DFFF.
                if (byte == 0xE0) {
                    lower = 0xA0;
                }
                if (byte == 0xED) {
                    upper = 0x9F;
                }
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // After F0 a smaller second byte would encode a value below U+10000; after F4 a
                // larger one would pass U+10FFFF.
                if (byte == 0xF0) {
                    lower = 0x90;
                }
                if (byte == 0xF4) {
                    upper = 0x8F;
                }
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                css::push_utf8_code_point(out, replacement_character);
            }
            continue;
        }
        // For E2 82 41 the 41 ends the sequence: one replacement character is written, then "A" is
        // read afresh. Clearing `bytes_needed` also guarantees progress, as the next pass consumes
        // the byte.
        if (byte < lower || byte > upper) {
            // The byte is not consumed: it starts the next sequence.
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            css::push_utf8_code_point(out, replacement_character);
            continue;
        }
        ++i;
        // The narrowed range ends with the second byte. Without this, E0 A0 80 (U+0800) would be
        // refused at its 80.
        lower = 0x80;
        upper = 0xBF;
        // Each byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
        ++bytes_seen;
        if (bytes_seen != bytes_needed) {
            continue;
        }
        css::push_utf8_code_point(out, code_point);
        code_point = 0;
        bytes_needed = 0;
        bytes_seen = 0;
    }
    // An unfinished sequence at the end.
    if (bytes_needed != 0) {
        // One replacement character covers the whole remainder, so a final F0 9F 98 gives one, not
        // three.
        css::push_utf8_code_point(out, replacement_character);
    }
}

enum class Endianness { Big, Little };

// WHATWG Encoding, shared UTF-16 decoder.
void decode_utf16(std::string_view bytes, Endianness endianness, std::string& out)
{
    // 0 means no lead surrogate is waiting (a lead is never 0).
    std::uint16_t lead_surrogate = 0;
    std::size_t i = 0;
    // Stops with `i` on an odd last byte, if there is one, which the check after the loop relies
    // on.
    while (i + 1 < bytes.size()) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        i += 2;
        auto unit = static_cast<std::uint16_t>(endianness == Endianness::Big ? (b0 << 8) | b1 : (b1 << 8) | b0);
        if (lead_surrogate != 0) {
            // Cleared before the unit is looked at, so a unit that does not complete the pair can
            // itself become the next lead.
            auto lead = lead_surrogate;
            lead_surrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                css::push_utf8_code_point(out, 0x10000 + ((lead - 0xD800u) << 10) + (unit - 0xDC00u));
                continue;
            }
            // The unit is decoded again on its own.
            css::push_utf8_code_point(out, replacement_character);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead_surrogate = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            css::push_utf8_code_point(out, replacement_character);
            continue;
        }
        css::push_utf8_code_point(out, unit);
    }
    // An odd final byte, or a lead surrogate at the end.
    if (lead_surrogate != 0 || i < bytes.size()) {
        // A waiting lead and an odd byte together still give a single replacement character.
        css::push_utf8_code_point(out, replacement_character);
    }
}

}

// WHATWG Encoding, decode, with UTF-8 as the fallback encoding.
std::string decode_style_sheet_bytes(std::string_view bytes)
{
    std::string out;
    // Only a starting size: a two-byte UTF-16 unit can become three bytes of UTF-8, and the string
    // then grows.
    out.reserve(bytes.size());
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        decode_utf8(bytes.substr(3), out);
    } else if (bytes.starts_with("\xFE\xFF")) {
        decode_utf16(bytes.substr(2), Endianness::Big, out);
    } else if (bytes.starts_with("\xFF\xFE")) {
        decode_utf16(bytes.substr(2), Endianness::Little, out);
    } else {
        decode_utf8(bytes, out);
    }
    return out;
}

// True for well-formed UTF-8 without a leading byte order mark, and so for empty input.
bool decodes_to_itself(std::string_view bytes)
{
    // The mark is valid UTF-8, but decoding drops it, so the result would differ from the input.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return false;
    }
    // Marks of UTF-16 are no valid UTF-8, so the check below refuses them as well.
    std::size_t i = 0;
    // Tests the position first, so a sequence cut off by the end of the input is refused without
    // reading past it.
    auto continuation = [&](std::size_t at, unsigned lower, unsigned upper) {
        if (at >= bytes.size()) {
            return false;
        }
        auto byte = static_cast<unsigned char>(bytes[at]);
        return byte >= lower && byte <= upper;
    };
    while (i < bytes.size()) {
        // OPTIMIZATION: 128 ASCII bytes at a time, then 32, then eight.
        if (i + 128 <= bytes.size()) {
            std::uint64_t words[16];
            std::memcpy(words, bytes.data() + i, sizeof words);
            // One combined word needs a single test; a high bit in any of the 128 bytes sends the
            // block on to the narrower steps.
            std::uint64_t any = 0;
            for (auto word : words) {
                any |= word;
            }
            if ((any & 0x8080808080808080ULL) == 0) {
                i += 128;
                continue;
            }
        }
        if (i + 32 <= bytes.size()) {
            std::uint64_t words[4];
            std::memcpy(words, bytes.data() + i, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
                i += 32;
                continue;
            }
        }
        if (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        // Reached when one of the next eight bytes is not ASCII or fewer than eight remain. One
        // character is checked, then the wide steps are tried again.
        auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned lower = 0x80;
        unsigned upper = 0xBF;
        if (byte <= 0x7F) {
            length = 1;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            // The same limits as in decode_utf8; a looser one here would let through bytes that
            // decoding would have replaced.
            lower = byte == 0xE0 ? 0xA0 : 0x80;
            upper = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            lower = byte == 0xF0 ? 0x90 : 0x80;
            upper = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (length > 1 && !continuation(i + 1, lower, upper)) {
            return false;
        }
        // Starts at 2 because the second byte, the only one with a narrowed range, was checked
        // above.
        for (std::size_t k = 2; k < length; ++k) {
            if (!continuation(i + k, 0x80, 0xBF)) {
                return false;
            }
        }
        // Every byte of the character was found inside the input, so `i` cannot pass the end.
        i += length;
    }
    return true;
}

}
