#pragma once
// What main.dll would make of a loader build with these exports: the module's own evaluation
// (msvc_abi::evaluate_loader) put in words for a maintainer.
#include <string>
#include <vector>

struct LoaderReport {
    std::string text;  // lines ending in '\n', the verdict last
    int exitCode;      // 0: main.dll starts and can activate; 1: it does not
};

// names: the file's named exports that have an address.
LoaderReport report_loader(const std::vector<std::string>& names);
