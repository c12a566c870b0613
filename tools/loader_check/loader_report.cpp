/*
 * Builds the report text and exit code for a list of export names. The names are sorted so that
 * find_name can binary-search them. msvc_abi::evaluate_loader then uses that lookup to decide
 * which operations and which generation the file serves. The text gives the generation, each
 * operation that is not served with its consequence, and finally a verdict.
 */
#include "tools/loader_check/loader_report.hpp"

#include <algorithm>
#include <cstdint>

#include "host/msvc_abi/loader_interface.hpp"

namespace {

using namespace msvc_abi;

// binary_search is only correct because report_loader sorts the vector before passing it as the
// context.
const void* find_name(void* context, const char* decoratedName) {
    const auto& names = *static_cast<const std::vector<std::string>*>(context);
    // Any non-null address will do: the checker reads which operations are served, not where.
    return std::binary_search(names.begin(), names.end(), decoratedName) ? &names : nullptr;
}

std::string names_tried(const OperationEntry& entry) {
    std::string text;
    for (const char* name : entry.names) {
        if (name == nullptr) break;
        // The separator goes only between names, for example "a or b".
        text += text.empty() ? "" : " or ";
        text += name;
    }
    return text;
}

const char* consequence(OperationNeed need) {
    switch (need) {
        case OperationNeed::Start:
            return "main.dll cannot start";
        case OperationNeed::Activation:
            return "main.dll starts but cannot activate";
        case OperationNeed::Optional:
            break;
    }
    // Optional, and any value that matches no case, ends up here.
    return "optional: main.dll uses its own stand-in";
}

std::string generation_lines(const LoaderInterface& found) {
    const GenerationEntry* entry = generation_entry(found.generation);
    if (entry != nullptr) {
        return std::string("generation: ") + entry->label + " (" + entry->summary + ")\n  builds: " + entry->builds +
               "\n  layout: " + std::to_string(entry->slotCount) + " virtual slots; the loader calls " +
               (entry->callsPointerOverloads ? "the Lua* overloads of on_lua_start, then the std::vector<Lua*>& ones"
                                             : "only the std::vector<Lua*>& overloads of on_lua_start") +
               "\n";
    }
    // When generation_entry knows no entry for the found generation, the text lists instead each
    // callback whose bit is set in exportedCallbacks.
    std::string text = "generation: none matched; the base-class callbacks this file exports:\n";
    bool any = false;
    // Bit c stands for callback c. The loop starts at 1, so bit 0 is never listed.
    for (size_t c = 1; c < kModCallbackCount; ++c) {
        if ((found.exportedCallbacks & (1u << c)) == 0) continue;
        const auto callback = static_cast<ModCallback>(c);
        text += std::string("  ") + callback_readable(callback) + "  " + callback_export(callback) + "\n";
        any = true;
    }
    if (!any) text += "  (none)\n";
    return text;
}

}  // namespace

LoaderReport report_loader(const std::vector<std::string>& names) {
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    const LoaderInterface found = evaluate_loader(&find_name, &sorted);

    // The exit code starts at 1, and only the can_activate branch sets it to 0.
    LoaderReport report{generation_lines(found), 1};
    size_t missing = 0;
    for (const OperationEntry& entry : kLoaderOperations) {
        if (found.has(entry.operation)) continue;
        report.text += std::string("missing: ") + entry.readable + " (" + names_tried(entry) + "): " +
                       consequence(entry.need) + "\n";
        ++missing;
    }
    if (missing == 0) report.text += "missing: none\n";

    if (found.can_activate()) {
        report.text += "verdict: main.dll starts and can activate with this loader\n";
        report.exitCode = 0;
    } else if (found.can_start()) {
        report.text += "verdict: main.dll starts but cannot activate with this loader\n";
    } else if (found.generation == LoaderGeneration::Unknown) {
        report.text += "verdict: main.dll does not start: the loader's base-class layout is not one it knows\n";
    } else {
        report.text += "verdict: main.dll does not start: the loader lacks an operation it needs to start\n";
    }
    return report;
}
