#pragma once

#include <string_view>

namespace ozmin::vm::array_buffer_texts {

inline constexpr std::string_view expected_array_buffer = "Expected this to be ArrayBuffer";
inline constexpr std::string_view constructor_requires_new = "Constructor ArrayBuffer requires 'new'";
inline constexpr std::string_view over_maximum = "Byte length is over maximumm byte length";
inline constexpr std::string_view allocation_failed = "Failed to allocate ArrayBuffer";
inline constexpr std::string_view resize_fixed = "Attempted to resize fixed length ArrayBuffer";
inline constexpr std::string_view resizable_not_built = "resizable ArrayBuffer is not built yet";
inline constexpr std::string_view slice_detached = "Cannot slice a detached ArrayBuffer";
inline constexpr std::string_view species_detached = "Construction produced a detached ArrayBuffer";
inline constexpr std::string_view species_same = "Construction returned the original ArrayBuffer";
inline constexpr std::string_view species_smaller = "Construction returned a smaller ArrayBuffer than requested";
inline constexpr std::string_view detached_while_slicing = "Construction detached ArrayBuffer being sliced";
inline constexpr std::string_view transfer_not_implemented = "ArrayBuffer.prototype.transfer not implemented";
inline constexpr std::string_view transfer_to_fixed_not_implemented
    = "ArrayBuffer.prototype.transferToFixedLength not implemented";

}
