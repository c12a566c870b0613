/*
 * Sweeps a function's code instruction by instruction and reports whether any direct branch lands
 * inside the bytes a hook will overwrite, past their first byte; function_branches_into_window
 * first finds the function's extent and then runs that sweep over it.
 */
#include "hook_engine/src/window_branches.hpp"

#include "hook_engine/src/enclosing_function.hpp"
#include "hook_engine/src/instruction_decoder.hpp"

namespace hook_engine {

bool branches_into_window(const std::uint8_t* code, std::size_t size, std::uintptr_t code_address,
                          std::uintptr_t window_start, std::size_t window_length) {
    std::size_t offset = 0;
    while (offset < size) {
        Instruction ins;
        if (decode_instruction(code + offset, size - offset, ins) != DecodeStatus::decoded) {
            ++offset;
            continue;
        }
        if (ins.branch_size != 0) {
            const std::uintptr_t next = code_address + offset + ins.length;
            const std::uintptr_t destination =
                static_cast<std::uintptr_t>(static_cast<std::int64_t>(next) + ins.branch_displacement);
            // Strictly above window_start leaves out the first byte, and since destination already
            // exceeds window_start the unsigned subtraction cannot wrap; with window_start 0x1000
            // and length 5, destinations 0x1001 to 0x1004 count, while 0x1005 gives 5, which is
            // not below 5.
            if (destination > window_start && destination - window_start < window_length) return true;
        }
        offset += ins.length;
    }
    return false;
}

bool function_branches_into_window(const void* target, std::size_t window_length) {
    const FunctionExtent function = enclosing_function(target);
    return function.start != nullptr &&
           branches_into_window(function.start, function.size, reinterpret_cast<std::uintptr_t>(function.start),
                                reinterpret_cast<std::uintptr_t>(target), window_length);
}

}  // namespace hook_engine
