#pragma once
// The few Windows calls the run-time binding needs: which loaded module is the loader, its
// exports, and which thread the process started on.
#include <cstddef>
#include <cstdint>

namespace msvc_abi {

struct ModulesExporting {
    void* first = nullptr;  // the first module found that exports the name
    size_t count = 0;       // how many loaded modules export it
};
// Every module loaded in this process, asked for one export by name.
ModulesExporting modules_exporting(const char* exportName);

// The module's export of that name; null when it has none or it resolves to null.
const void* module_export(void* module, const char* exportName);

// The thread this process was started on (the earliest created of its live threads); 0 when the
// system cannot tell.
uint32_t process_start_thread();
uint32_t current_thread();

}  // namespace msvc_abi
