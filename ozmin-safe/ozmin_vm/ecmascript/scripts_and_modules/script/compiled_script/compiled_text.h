#pragma once

#include <string_view>

// The text checks of the compiled-script transfer.
namespace ozmin::vm {

// Whether `text` is well-formed UTF-8 (no surrogate code points, no overlong forms).
bool compiled_text_is_utf8(std::string_view text);
// Whether `text` is well-formed WTF-8: UTF-8 that may also hold lone surrogates (never a
// surrogate pair, which WTF-8 writes as one four-byte sequence).
bool compiled_text_is_wtf8(std::string_view text);

}
