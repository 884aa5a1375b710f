/*
 * Decodes text one sequence at a time and refuses it at the first malformed one. One loop serves
 * both public checks, which differ only in how they treat surrogates. Empty text passes both.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_text.h"

#include <cstddef>
#include <cstdint>

namespace ozmin::vm {

namespace {

enum class Surrogates : uint8_t { Refused, Lone };

bool well_formed(std::string_view text, Surrogates surrogates)
{
    size_t i = 0;
    bool previous_high = false;
    while (i < text.size()) {
        uint8_t const lead = uint8_t(text[i]);
        if (lead < 0x80) {
            ++i;
            previous_high = false;
            continue;
        }
        size_t length = 0;
        char32_t code_point = 0;
        char32_t minimum = 0;
        // The leads 0xC0 and 0xC1 are left out, since they could only write code points below 0x80
        // in overlong form.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // `i` is below the size here, so the subtraction can't wrap, and the loop below stays
        // inside the text.
        if (text.size() - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            uint8_t const byte = uint8_t(text[i + k]);
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            code_point = (code_point << 6) | (byte & 0x3F);
        }
        // Catches what the lead byte alone lets through: E0 80 80 decodes to 0, below 0x800, and
        // F4 90 80 80 to 0x110000.
        if (code_point < minimum || code_point > 0x10FFFF) {
            return false;
        }
        bool const high = code_point >= 0xD800 && code_point <= 0xDBFF;
        bool const low = code_point >= 0xDC00 && code_point <= 0xDFFF;
        if (high || low) {
            // A high surrogate followed by a low one is a pair written in the wrong form.
            if (surrogates == Surrogates::Refused || (low && previous_high)) {
                return false;
            }
        }
        // ED A0 80 gives 0xD800 and sets this, so ED B0 80 (0xDC00) right after it is refused; the
        // reverse order passes as two lone surrogates.
        previous_high = high;
        i += length;
    }
    return true;
}

}

bool compiled_text_is_utf8(std::string_view text) { return well_formed(text, Surrogates::Refused); }

bool compiled_text_is_wtf8(std::string_view text) { return well_formed(text, Surrogates::Lone); }

}
