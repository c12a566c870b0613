#include "hook_engine/src/trampoline_builder.hpp"

#include <cstring>

#include "hook_engine/src/instruction_decoder.hpp"

namespace hook_engine {
namespace {

// Longest code one moved instruction can turn into: a loop or jrcxz with its prefixes, a short
// jump over the exit and the 14-byte absolute jump.
constexpr std::size_t max_relocated_length = 4 + 2 + 14;

bool is_padding(std::uint8_t byte) { return byte == 0xCC || byte == 0x90; }

struct Emitter {
    std::uint8_t* code;
    InstructionMap& map;
    std::size_t length = 0;

    // The code emitted next only jumps on to `destination`.
    void mark_exit(std::uintptr_t destination) {
        map.exit_offsets[map.exit_count] = static_cast<std::uint8_t>(length);
        map.exit_destinations[map.exit_count] = destination;
        ++map.exit_count;
    }

    void byte(std::uint8_t value) { code[length++] = value; }
    void bytes(const std::uint8_t* values, std::size_t count) {
        std::memcpy(code + length, values, count);
        length += count;
    }
    void address(std::uintptr_t value) {
        const std::uint64_t wide = value;
        std::memcpy(code + length, &wide, sizeof wide);
        length += sizeof wide;
    }
};

// Copies an instruction, re-basing its [rip + disp32] operand for its new address.
bool emit_moved_copy(Emitter& emit, const std::uint8_t* source, const Instruction& ins, std::uintptr_t source_address,
                     std::uintptr_t new_address) {
    std::uint8_t copy[max_instruction_length];
    std::memcpy(copy, source, ins.length);
    if (ins.rip_relative) {
        std::int32_t displacement = 0;
        std::memcpy(&displacement, copy + ins.displacement_offset, 4);
        const std::int64_t operand = static_cast<std::int64_t>(source_address) + ins.length + displacement;
        const std::int64_t moved = operand - (static_cast<std::int64_t>(new_address) + ins.length);
        if (moved < INT32_MIN || moved > INT32_MAX) return false;
        const std::int32_t new_displacement = static_cast<std::int32_t>(moved);
        std::memcpy(copy + ins.displacement_offset, &new_displacement, 4);
    }
    emit.bytes(copy, ins.length);
    return true;
}

// Copies an instruction whose rel32 field (xbegin's abort target) must keep its destination.
bool emit_rebased_branch(Emitter& emit, const std::uint8_t* source, const Instruction& ins,
                         std::uintptr_t destination, std::uintptr_t new_address) {
    const std::int64_t moved = static_cast<std::int64_t>(destination) - (static_cast<std::int64_t>(new_address) + ins.length);
    if (ins.branch_size != 4 || moved < INT32_MIN || moved > INT32_MAX) return false;
    std::uint8_t copy[max_instruction_length];
    std::memcpy(copy, source, ins.length);
    const std::int32_t new_displacement = static_cast<std::int32_t>(moved);
    std::memcpy(copy + ins.branch_offset, &new_displacement, 4);
    emit.bytes(copy, ins.length);
    return true;
}

// `return_address` is where the original call would have returned to.
void emit_absolute_call(Emitter& emit, std::uintptr_t destination, std::uintptr_t return_address) {
    static constexpr std::uint8_t call_through_next_quad[] = {0xFF, 0x15, 0x02, 0x00, 0x00, 0x00};  // call [rip+2]
    static constexpr std::uint8_t skip_quad[] = {0xEB, 0x08};                                          // jmp +8
    emit.bytes(call_through_next_quad, sizeof call_through_next_quad);
    emit.mark_exit(return_address);
    emit.bytes(skip_quad, sizeof skip_quad);
    emit.address(destination);
}

void emit_absolute_jump(Emitter& emit, std::uintptr_t destination) {
    write_absolute_jump(emit.code + emit.length, destination);
    emit.length += absolute_jump_length;
}

// jcc becomes "j!cc over the next 14 bytes" followed by an absolute jump.
void emit_absolute_conditional_jump(Emitter& emit, std::uint8_t condition, std::uintptr_t destination) {
    emit.byte(static_cast<std::uint8_t>(0x70 | (condition ^ 1)));
    emit.byte(static_cast<std::uint8_t>(absolute_jump_length));
    emit.mark_exit(destination);
    emit_absolute_jump(emit, destination);
}

// loop/loope/loopne/jrcxz have only a rel8 form: the moved copy branches 2 bytes ahead to an
// absolute jump, and a short jump skips that when the branch is not taken.
void emit_counted_jump(Emitter& emit, const std::uint8_t* source, const Instruction& ins, std::uintptr_t destination) {
    std::uint8_t copy[max_instruction_length];
    std::memcpy(copy, source, ins.length);
    copy[ins.branch_offset] = 2;
    emit.bytes(copy, ins.length);
    emit.byte(0xEB);
    emit.byte(static_cast<std::uint8_t>(absolute_jump_length));
    emit.mark_exit(destination);
    emit_absolute_jump(emit, destination);
}

}  // namespace

void write_absolute_jump(std::uint8_t* at, std::uintptr_t destination) {
    static constexpr std::uint8_t jump_through_next_quad[] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};  // jmp [rip+0]
    std::memcpy(at, jump_through_next_quad, sizeof jump_through_next_quad);
    const std::uint64_t wide = destination;
    std::memcpy(at + sizeof jump_through_next_quad, &wide, sizeof wide);
}

bool build_trampoline(const std::uint8_t* target_bytes, std::size_t available, std::uintptr_t target_address,
                      std::uintptr_t trampoline_address, Trampoline& out) {
    Trampoline result;
    Emitter emit{result.code, result.map};
    std::uintptr_t branch_destinations[patch_length] = {};
    std::size_t branch_count = 0;
    std::size_t offset = 0;
    bool flow_ended = false;

    while (offset < patch_length) {
        Instruction ins;
        if (decode_instruction(target_bytes + offset, available - offset, ins) != DecodeStatus::decoded) return false;
        if (ins.kind == InstructionKind::return_from_call) return false;
        // Leaves room for the worst case of this instruction plus the final jump back.
        if (emit.length + max_relocated_length + absolute_jump_length > max_trampoline_length) return false;

        result.map.target_offsets[result.map.count] = static_cast<std::uint8_t>(offset);
        result.map.trampoline_offsets[result.map.count] = static_cast<std::uint8_t>(emit.length);
        ++result.map.count;

        const std::uintptr_t source_address = target_address + offset;
        const std::uintptr_t next_address = source_address + ins.length;
        const std::uintptr_t destination =
            static_cast<std::uintptr_t>(static_cast<std::int64_t>(next_address) + ins.branch_displacement);
        switch (ins.kind) {
        case InstructionKind::call_relative:
            branch_destinations[branch_count++] = destination;
            // call rel32 is 5 bytes long, so it is always the last instruction moved.
            emit_absolute_call(emit, destination, next_address);
            break;
        case InstructionKind::jump_relative:
            branch_destinations[branch_count++] = destination;
            emit_absolute_jump(emit, destination);
            flow_ended = true;
            break;
        case InstructionKind::conditional_jump:
            branch_destinations[branch_count++] = destination;
            emit_absolute_conditional_jump(emit, ins.condition, destination);
            break;
        case InstructionKind::counted_jump:
            if (ins.branch_size != 1) return false;
            branch_destinations[branch_count++] = destination;
            emit_counted_jump(emit, target_bytes + offset, ins, destination);
            break;
        case InstructionKind::transaction_begin:
            branch_destinations[branch_count++] = destination;
            if (!emit_rebased_branch(emit, target_bytes + offset, ins, destination, trampoline_address + emit.length)) {
                return false;
            }
            break;
        case InstructionKind::indirect_jump:
            flow_ended = true;
            [[fallthrough]];
        case InstructionKind::plain:
            if (!emit_moved_copy(emit, target_bytes + offset, ins, source_address,
                                 trampoline_address + emit.length)) {
                return false;
            }
            break;
        case InstructionKind::return_from_call:
            return false;
        }
        offset += ins.length;
        if (flow_ended) break;
    }

    if (flow_ended) {
        // The jump at the target overwrites whatever follows the flow end, so that must be padding.
        if (offset < patch_length && available < patch_length) return false;
        for (std::size_t i = offset; i < patch_length; ++i) {
            if (!is_padding(target_bytes[i])) return false;
        }
    } else {
        emit.mark_exit(target_address + offset);
        emit_absolute_jump(emit, target_address + offset);
    }

    // A branch into the moved bytes would land on the new jump or on a stale copy.
    const std::size_t moved_end = offset > patch_length ? offset : patch_length;
    for (std::size_t i = 0; i < branch_count; ++i) {
        if (branch_destinations[i] >= target_address && branch_destinations[i] < target_address + moved_end) {
            return false;
        }
    }

    result.length = emit.length;
    out = result;
    return true;
}

}  // namespace hook_engine
