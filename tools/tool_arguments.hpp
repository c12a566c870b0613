#pragma once
// What the maintainers' command-line tools share: their arguments as Windows passes them, with
// standard output in binary mode (the same text and line ends on every system), and UTF-8 for
// printing paths and names.
#include <optional>
#include <string>
#include <vector>

// Null when the command line cannot be split.
std::optional<std::vector<std::wstring>> tool_arguments();
std::string utf8(const std::wstring& text);
