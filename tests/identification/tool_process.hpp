#pragma once
// Runs a program beside the test executable and captures what it prints.
#include <string>

namespace identificationtest {

struct ToolRun {
    bool started;
    unsigned long exitCode;
    std::string out;
    std::string err;
};

// Runs <test directory>\<program> with the given argument text (already quoted as needed).
ToolRun run_beside_test(const std::wstring& program, const std::wstring& arguments);

// "text" with quotes, for paths that may hold spaces.
std::wstring quoted(const std::wstring& text);

}  // namespace identificationtest
