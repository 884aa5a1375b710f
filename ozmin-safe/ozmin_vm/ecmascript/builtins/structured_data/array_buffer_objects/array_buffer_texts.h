/*
 * Gives the error messages of ArrayBuffer and DataView operations one definition each, in a
 * namespace per class. Scripts can read them as e.message and the script tests compare whole
 * lines, so changing a single character is a visible change.
 */
#pragma once

#include <string_view>

namespace ozmin::vm::array_buffer_texts {

/* Also reported when a species constructor hands slice something that is not an ArrayBuffer. */
inline constexpr std::string_view expected_array_buffer = "Expected this to be ArrayBuffer";
inline constexpr std::string_view constructor_requires_new = "Constructor ArrayBuffer requires 'new'";
inline constexpr std::string_view over_maximum = "Byte length is over maximumm byte length";
inline constexpr std::string_view allocation_failed = "Failed to allocate ArrayBuffer";
inline constexpr std::string_view resize_fixed = "Attempted to resize fixed length ArrayBuffer";
inline constexpr std::string_view resize_detached = "Cannot resize a detached ArrayBuffer";
inline constexpr std::string_view resize_beyond_maximum = "Attempted to resize beyond ArrayBuffer maxByteLength";
inline constexpr std::string_view slice_detached = "Cannot slice a detached ArrayBuffer";
inline constexpr std::string_view species_detached = "Construction produced a detached ArrayBuffer";
inline constexpr std::string_view species_same = "Construction returned the original ArrayBuffer";
inline constexpr std::string_view species_smaller = "Construction returned a smaller ArrayBuffer than requested";
/* About the buffer being sliced, detached by script during construction; species_detached is about
   the newly constructed one. */
inline constexpr std::string_view detached_while_slicing = "Construction detached ArrayBuffer being sliced";
/* Scripts receive this as a plain Error rather than a TypeError, even with an undefined receiver. */
inline constexpr std::string_view transfer_not_implemented = "ArrayBuffer.prototype.transfer not implemented";
inline constexpr std::string_view transfer_to_fixed_not_implemented
    = "ArrayBuffer.prototype.transferToFixedLength not implemented";

}

namespace ozmin::vm::data_view_texts {

inline constexpr std::string_view expected_data_view = "Expected this to be DataView";
inline constexpr std::string_view requires_new = "calling a builtin DataView constructor without new is forbidden";
inline constexpr std::string_view detached = "attempting to access detached ArrayBuffer";
/* The typed-array constructors report the same wording, as a RangeError, for an offset past the
   buffer's end. */
inline constexpr std::string_view outside_buffer = "offset is outside the bounds of the buffer";
inline constexpr std::string_view out_of_bounds = "DataView is out of bounds";
inline constexpr std::string_view index_out_of_bounds = "Index out of bounds";

}
