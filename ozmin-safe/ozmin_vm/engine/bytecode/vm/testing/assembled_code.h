#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/code_verifier.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"

namespace ozmin::vm::bytecode::assembly {

// Hand-assembled code: instruction bytes with their operands, then the executable record with
// the padding, its constants and switch tables, checked by the code verifier.
struct Code {
    std::vector<uint8_t> bytes;
    std::vector<Value> constants;
    std::vector<SwitchTablePairs> switch_tables;
    std::vector<FunctionExpressionRecord> functions;
    std::vector<ArrowFunctionRecord> arrows;
    // The lookup-cache handles and the binding sites (0 and unfilled sites in most tests).
    std::vector<uint32_t> property_names;
    std::vector<BindingSiteCache> binding_sites;
    // The fixed parameter count and the environment requirement of a function body.
    std::optional<uint16_t> argument_push_count;
    uint8_t environment_requirement { 0 };
    // The verifier refuses the SyntaxError kind 0xFFFF of `ThrowError`, which the compiler's
    // limit errors use.
    bool verify { true };

    Code& op(Opcode opcode)
    {
        bytes.push_back(uint8_t(opcode));
        return *this;
    }
    Code& u16(uint16_t value)
    {
        bytes.push_back(uint8_t(value));
        bytes.push_back(uint8_t(value >> 8));
        return *this;
    }
    Code& u32(uint32_t value)
    {
        u16(uint16_t(value));
        return u16(uint16_t(value >> 16));
    }
    uint32_t here() const { return uint32_t(bytes.size()); }
    // A constant's index, appended when new.
    uint16_t k(Value value)
    {
        for (size_t i = 0; i < constants.size(); ++i) {
            if (constants[i] == value) {
                return uint16_t(i);
            }
        }
        constants.push_back(value);
        return uint16_t(constants.size() - 1);
    }
    Code& store(Value value) { return op(Opcode::StoreConstant).u16(k(value)); }
    Code& load(Value value) { return op(Opcode::LoadConstant).u16(k(value)); }

    ExecutableRecord record() const
    {
        ExecutableRecord record;
        set_executable_tables(record,
            { .constants = constants,
                .property_names = property_names,
                .binding_sites = binding_sites,
                .arrows = arrows },
            ExecutableCodeBytes { bytes, code_padding });
        auto tables = std::make_shared<std::vector<SwitchTableRecord>>();
        for (auto const& pairs : switch_tables) {
            tables->push_back(build_switch_table(pairs, constants));
        }
        record.switch_tables = tables;
        record.functions = functions;
        record.argument_push_count = argument_push_count;
        record.environment_requirement = environment_requirement;
        CodeTables checked { .constants = constants,
            .functions = uint32_t(functions.size()),
            .arrows = uint32_t(arrows.size()),
            .case_tables = uint32_t(switch_tables.size()),
            .property_names = uint32_t(property_names.size()),
            .binding_sites = uint32_t(binding_sites.size()) };
        auto fault = verify ? find_code_fault(*record.code, checked) : std::nullopt;
        EXPECT_EQ(fault, std::nullopt) << (fault ? std::string(fault->text) + " at " + std::to_string(fault->offset)
                                                 : std::string());
        return record;
    }
};

}
