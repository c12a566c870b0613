// Whether the module may start with the loader it found, said once per load of the module.
#include <atomic>

#include "host/loader_handoff.hpp"
#include "host/msvc_abi/loader_binding.hpp"

namespace {
// The loader may call start_mod again after a refusal (a mod listed in mods.txt that also has
// enabled.txt): the findings are written once, a repeated refusal in one line.
std::atomic<bool> g_described{false};
}  // namespace

bool loader_allows_start(LoaderLogLine log) {
    const msvc_abi::LoaderBinding& binding = msvc_abi::loader_binding();
    const bool allowed = binding.search == msvc_abi::LoaderSearch::Found && binding.loader.can_start();
    if (!g_described.exchange(true)) {
        msvc_abi::describe_loader_binding(binding, log);
        if (!allowed) log("the module did not start: this loader lacks what it needs (lines above)");
    } else if (!allowed) {
        log("the module did not start again: the loader is the one described above");
    }
    return allowed;
}

const char* loader_activation_refusal() { return msvc_abi::loader_binding().activationRefusal; }
