#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

enum class CaseMapping : uint8_t { Lower, Upper };
enum class NormalForm : uint8_t { Nfc, Nfd, Nfkc, Nfkd };

// The full default case mapping of a string (the simple mappings, the unconditional special
// casings and Final_Sigma), independent of locale. Lone surrogates are kept as they are. The
// result's size is checked against the length bound and the heap limit before it is made.
JsResult<Value> map_case(Agent& agent, Value string, CaseMapping mapping);

// The UTF-16 units and bytes of a WTF-8 text's case mapping as `map_case` measures it before
// making it.
std::pair<uint64_t, uint64_t> case_map_size_for_testing(std::string_view text, CaseMapping mapping);

// Unicode normalisation of a string into `form`, run by run between lone surrogates (which
// stay as they are and never compose). A string already in the form is returned itself. The
// result's size is checked against the length bound and the heap limit before more than a
// piece of it is held beyond what surely fits.
JsResult<Value> normalize_string(Agent& agent, Value string, NormalForm form);

// The normal form of a WTF-8 text made in pieces of about `piece_bytes` input bytes each
// (what `normalize_string` does with 64 KiB): the same text as in one piece.
std::string normalize_text_in_pieces_for_testing(std::string_view text, NormalForm form, size_t piece_bytes);

// The UTF-16 units and bytes of the NFD or NFKD form of a WTF-8 text as `normalize_string`
// measures a form too large to build, without making it.
std::pair<uint64_t, uint64_t> decomposition_size_for_testing(std::string_view text, NormalForm form);

// Compares the NFC forms of two strings by code point: -1, 0 or 1.
int compare_canonical(Agent& agent, Value a, Value b);

}
