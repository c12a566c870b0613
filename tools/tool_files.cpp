/*
 * Reads a whole file into a byte vector once its size passes the caller's limit, and writes text
 * either to a new file or to standard output.
 */
#include "tools/tool_files.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>

FileRead read_whole_file(const std::wstring& path, uint64_t maxBytes, std::vector<uint8_t>* bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileRead::cannot_open;
    LARGE_INTEGER size{};
    // A failed size query, a negative size and a size above maxBytes are all reported as
    // too_large, and the handle is closed first.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxBytes) {
        CloseHandle(file);
        return FileRead::too_large;
    }
    bytes->assign(static_cast<size_t>(size.QuadPart), 0);
    // In pieces: one ReadFile of hundreds of megabytes is more than some systems take at once.
    size_t done = 0;
    while (done < bytes->size()) {
        // Each read asks for at most 64 MiB, which fits a DWORD. A 150 MiB file is read as 64, 64
        // and 22 MiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 64u << 20));
        DWORD got = 0;
        // got == 0 means the file ended before the expected size, for example because it shrank.
        // The loop stops instead of spinning, and the result is cannot_read.
        if (!ReadFile(file, bytes->data() + done, chunk, &got, nullptr) || got == 0) break;
        done += got;
    }
    CloseHandle(file);
    return done == bytes->size() ? FileRead::read : FileRead::cannot_read;
}

bool write_output(const std::wstring& path, const std::string& text) {
    if (path.empty()) {
        // Success needs the whole text written and the flush to succeed.
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    }
    // CREATE_ALWAYS replaces any existing file. A share mode of 0 keeps other openers out while it
    // is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The text goes out in a single WriteFile call, and a short write counts as failure.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    return ok;
}
