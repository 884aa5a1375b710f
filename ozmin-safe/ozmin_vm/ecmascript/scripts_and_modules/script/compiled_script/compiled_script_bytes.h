#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script.h"

// The byte form of a `CompiledScript`: a little-endian, self-delimiting encoding of every list
// of the record, the instruction bytes included, for a record that leaves the process (a cache
// on disk, a transfer between processes). Its reader treats the bytes as hostile.
namespace ozmin::vm {

namespace compiled_bytes_texts {
inline constexpr std::string_view bad_magic = "compiled script: not a compiled script";
inline constexpr std::string_view bad_version = "compiled script: unknown format version";
inline constexpr std::string_view truncated = "compiled script: truncated";
inline constexpr std::string_view trailing = "compiled script: bytes after the end";
inline constexpr std::string_view bad_count = "compiled script: a count larger than its bytes";
inline constexpr std::string_view bad_tag = "compiled script: an unknown kind byte";
inline constexpr std::string_view bad_flag = "compiled script: a flag byte other than 0 or 1";
inline constexpr std::string_view bad_string = "compiled script: a malformed string";
inline constexpr std::string_view bad_position = "compiled script: a position outside its list";
inline constexpr std::string_view bad_payload = "compiled script: a value payload out of range";
inline constexpr std::string_view bad_template = "compiled script: a malformed template object";
inline constexpr std::string_view bad_order = "compiled script: an executable refers to a later one";
inline constexpr std::string_view no_executable = "compiled script: no executable";
inline constexpr std::string_view bad_code = "compiled script: unsound code: ";
inline constexpr std::string_view bad_switch = "compiled script: a switch target outside the code";
inline constexpr std::string_view bad_entry = "compiled script: a function entry out of range";
}

// Writes the byte form of `record`.
std::vector<uint8_t> encode_compiled_script(CompiledScript const& record);

// Reads a byte form. Every length, count, kind and position is checked against the bytes and
// the lists it indexes, each executable's code passes the code verifier, switch targets are
// instruction starts, and executables only refer to earlier ones: a record read here imports
// without a stop. The error is one of the texts above (the unsound-code text followed by the
// verifier's own text).
base::Result<CompiledScript, std::string> decode_compiled_script(std::span<uint8_t const> bytes);

}
