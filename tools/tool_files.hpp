#pragma once
// Whole-file reads and writes of the maintainers' command-line tools.
#include <cstdint>
#include <string>
#include <vector>

enum class FileRead { read, cannot_open, too_large, cannot_read };

// Reads the whole file when it holds at most `maxBytes` bytes (kept below 4 GiB by the caller's
// limit: none of the tools reads a larger file).
FileRead read_whole_file(const std::wstring& path, uint64_t maxBytes, std::vector<uint8_t>* bytes);

// Writes the text to the file at `path`, or to standard output when `path` is empty.
bool write_output(const std::wstring& path, const std::string& text);
