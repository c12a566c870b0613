/*
 * Turns the module's loader tables into tab-separated text. Each kLoaderOperations entry gives one
 * operation line. Each kLoaderGenerations entry gives a generation line, followed by one slot line
 * for each of its slotCount virtual slots.
 */
#include "tools/loader_check/binding_table_text.hpp"

#include "host/msvc_abi/loader_interface.hpp"

namespace {

// Optional, and any value that matches no case, falls out of the switch and is written as
// "optional".
const char* need_word(msvc_abi::OperationNeed need) {
    switch (need) {
        case msvc_abi::OperationNeed::Start:
            return "start";
        case msvc_abi::OperationNeed::Activation:
            return "activation";
        case msvc_abi::OperationNeed::Optional:
            break;
    }
    return "optional";
}

}  // namespace

std::string binding_table_text() {
    using namespace msvc_abi;
    std::string text;
    for (const OperationEntry& entry : kLoaderOperations) {
        text += std::string("operation\t") + entry.readable + "\t" + need_word(entry.need);
        for (const char* name : entry.names) {
            // The names array ends at the first null, so names after a null are never written.
            if (name == nullptr) break;
            text += std::string("\t") + name;
        }
        text += "\n";
    }
    for (const GenerationEntry& entry : kLoaderGenerations) {
        text += std::string("generation\t") + entry.label + "\t" + std::to_string(entry.slotCount) + "\t" +
                (entry.callsPointerOverloads ? "pointer-overloads" : "vector-overloads-only") + "\n";
        for (size_t slot = 0; slot < entry.slotCount; ++slot) {
            // A null name from callback_export is written as "destructor", so every slot still
            // gets one line.
            const char* name = callback_export(entry.slots[slot]);
            text += std::string("slot\t") + entry.label + "\t" + std::to_string(slot) + "\t" +
                    (name != nullptr ? name : "destructor") + "\n";
        }
    }
    return text;
}
