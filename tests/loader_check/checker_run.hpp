#pragma once
// Runs loader_check.exe as a maintainer would, in a process of its own, so that a fault while
// reading a file shows as that process's exit code instead of ending the test.
#include <string>

struct CheckerRun {
    unsigned long exitCode;
    std::string output;  // stdout and stderr, in the order written
};

CheckerRun run_checker(const std::wstring& checker, const std::wstring& argument);
