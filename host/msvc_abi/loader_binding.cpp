/*
 * Finds the one loaded module exporting the loader's mark symbol, records which operations it
 * exports, and keeps that result in a function-local static made on the first call of
 * loader_binding. That same first call copies every operation address into g_boundAddresses, which
 * loader_function reads before falling back to bind_and_find. describe_loader_binding turns a
 * binding into log lines, and activation_refusal returns the text for the first activation
 * operation the loader lacks, text that lives for the rest of the program.
 */
#include "host/msvc_abi/loader_binding.hpp"

#include <array>
#include <string>

#include "host/msvc_abi/process_modules.hpp"

namespace msvc_abi {
namespace {

LoaderBinding find_loader() {
    LoaderBinding binding;
    const ModulesExporting candidates = modules_exporting(kLoaderMarkExport);
    if (candidates.count == 0) return binding;
    // Two or more exporters are refused, not resolved: module and loader stay empty.
    if (candidates.count > 1) {
        binding.search = LoaderSearch::SeveralFound;
        return binding;
    }
    binding.search = LoaderSearch::Found;
    binding.module = candidates.first;
    binding.loader = evaluate_loader(module_export, candidates.first);
    // The start thread is only recorded when the loader cannot answer game-thread queries;
    // describe_loader_binding then reports it as the game thread.
    if (!binding.loader.has_game_thread_queries()) binding.processStartThread = process_start_thread();
    // Activation asks on every call; the answer cannot change while the module is loaded.
    binding.activationRefusal = activation_refusal(binding);
    return binding;
}

std::string names_tried(const OperationEntry& entry) {
    std::string names;
    for (const char* name : entry.names) {
        if (name == nullptr) break;
        if (!names.empty()) names += " or ";
        names += name;
    }
    return names;
}

std::string callbacks_exported(uint32_t mask) {
    std::string list;
    // Bit c of the mask stands for callback c, and the loop starts at 1, so bit 0 is never listed:
    // a mask of 0b110 lists callbacks 1 and 2, and 0 gives "none".
    for (size_t c = 1; c < kModCallbackCount; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        if (!list.empty()) list += ", ";
        list += callback_readable(static_cast<ModCallback>(c));
    }
    return list.empty() ? "none" : list;
}

// One text per operation, made once: lastMessage keeps pointing at it.
const std::array<std::string, kLoaderOperationCount>& activation_refusals() {
    // Built once under the static-initialization guard, so each c_str pointer stays valid; an
    // operation with no entry keeps an empty string.
    static const auto texts = [] {
        std::array<std::string, kLoaderOperationCount> made;
        for (const OperationEntry& entry : kLoaderOperations) {
            made[static_cast<size_t>(entry.operation)] = std::string("Native merchant activation needs ") +
                                                         entry.readable + ", which this loader does not export.";
        }
        return made;
    }();
    return texts;
}

}  // namespace

std::atomic<const void*> g_boundAddresses[kLoaderOperationCount];

const LoaderBinding& loader_binding() {
    static const LoaderBinding binding = [] {
        const LoaderBinding found = find_loader();
        for (size_t i = 0; i < kLoaderOperationCount; ++i) {
            // Relaxed stores suffice: a reader that sees null calls bind_and_find, which waits on
            // this same static initialization.
            g_boundAddresses[i].store(found.loader.address[i], std::memory_order_relaxed);
        }
        return found;
    }();
    return binding;
}

const void* bind_and_find(LoaderOperation operation) { return loader_binding().loader.at(operation); }

void describe_loader_binding(const LoaderBinding& binding, LogLine line) {
    if (binding.search == LoaderSearch::NotFound) {
        line((std::string("loader interface: no loaded module exports ") + kLoaderMarkExport).c_str());
        return;
    }
    if (binding.search == LoaderSearch::SeveralFound) {
        line((std::string("loader interface: more than one loaded module exports ") + kLoaderMarkExport).c_str());
        return;
    }
    const LoaderInterface& loader = binding.loader;
    if (const GenerationEntry* generation = generation_entry(loader.generation)) {
        line((std::string("loader interface: ") + generation->label + " (" + generation->summary + ")").c_str());
    } else {
        line(("loader interface: unknown; its base class exports " + callbacks_exported(loader.exportedCallbacks)).c_str());
    }
    for (const OperationEntry& entry : kLoaderOperations) {
        // Present and optional operations are skipped; each other one gets one line with the names
        // tried and its consequence.
        if (loader.has(entry.operation) || entry.need == OperationNeed::Optional) continue;
        const char* consequence =
            entry.need == OperationNeed::Start ? "the module cannot start" : "activation will be refused";
        line((std::string("loader lacks ") + entry.readable + " (" + names_tried(entry) + "): " + consequence).c_str());
    }
    if (!loader.has_game_thread_queries()) {
        line(("loader has no game-thread queries: the game thread is the thread the process started on (" +
              std::to_string(binding.processStartThread) + ")")
                 .c_str());
    }
}

const char* activation_refusal(const LoaderBinding& binding) {
    for (const OperationEntry& entry : kLoaderOperations) {
        if (entry.need != OperationNeed::Activation || binding.loader.has(entry.operation)) continue;
        return activation_refusals()[static_cast<size_t>(entry.operation)].c_str();
    }
    return nullptr;
}

}  // namespace msvc_abi
