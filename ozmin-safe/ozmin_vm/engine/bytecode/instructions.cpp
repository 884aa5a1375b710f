/*
 * Splits one instruction's bytes into opcode, operand word and next offset, with sizes from
 * `instruction_infos`, and names any opcode byte.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"

namespace ozmin::vm::bytecode {

namespace {
// The name of the unassigned byte, 255.
constexpr std::array<std::string_view, 256 - opcode_count> unused_names = { "Unused255" };
}

std::string_view opcode_name(uint8_t byte)
{
    if (is_assigned_opcode(byte)) {
        return instruction_infos[byte].name;
    }
    return unused_names[byte - opcode_count];
}

DecodeStatus decode_instruction(std::span<uint8_t const> code, uint32_t ip, DecodedInstruction& out)
{
    if (ip >= code.size()) {
        return DecodeStatus::End;
    }
    uint8_t const byte = code[ip];
    if (!is_assigned_opcode(byte)) {
        return DecodeStatus::Invalid;
    }
    uint8_t const bytes = instruction_infos[byte].operand_bytes;
    uint64_t const remaining = code.size() - ip - 1;
    out.opcode = Opcode(byte);
    out.operand_word = 0;
    // The fetch ignores the operand size, so after a 2-byte operand the high half of the word
    // holds whatever bytes follow.
    if (remaining >= 4) {
        out.operand_word = read_u32(code.data() + ip + 1);
    } else if (bytes == 2) {
        if (remaining < 2) {
            return DecodeStatus::Invalid;
        }
        out.operand_word = read_u16(code.data() + ip + 1);
    } else if (bytes != 0) {
        // An 8-byte operand with 4 to 7 bytes left still decodes above, so whole fits need
        // `instruction_fits`.
        return DecodeStatus::Invalid;
    }
    out.next = ip + 1 + bytes;
    return DecodeStatus::Decoded;
}

}
