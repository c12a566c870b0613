/*
 * Declares by hand the kernel32 functions and Windows types the probe calls, with no system
 * headers. On top of them it builds small helpers: heap allocation on the process heap,
 * counted-versus-terminated string comparison, and console output of text and signed numbers. The
 * other probe files use these instead of a C runtime.
 */
#pragma once
// The little the probe needs instead of a C runtime: a few kernel32 functions, memory helpers the
// compiler may call, output, and the process heap as MSVC's release allocator uses it.
using size_t = decltype(sizeof(0));
using HANDLE = void*;
using DWORD = unsigned long;
using BOOL = int;

extern "C" {
// These are defined in probe_runtime.cpp and declared here so that calls the compiler emits have a
// target.
void* memcpy(void* to, const void* from, size_t bytes);
void* memset(void* to, int value, size_t bytes);

// Each import is declared __stdcall and dllimport so that calls go through the import table, as
// with the system headers.
__declspec(dllimport) HANDLE __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
__declspec(dllimport) BOOL __stdcall HeapFree(HANDLE heap, DWORD flags, void* block);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void* data, DWORD bytes, DWORD* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void __stdcall RaiseException(DWORD code, DWORD flags, DWORD count, const unsigned long long* arguments);
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* path);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) wchar_t* __stdcall GetCommandLineW();
__declspec(dllimport) HANDLE __stdcall CreateFileW(const wchar_t* path, DWORD access, DWORD share, void* security,
                                                   DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) BOOL __stdcall ReadFile(HANDLE file, void* data, DWORD bytes, DWORD* read, void* overlapped);
__declspec(dllimport) BOOL __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) HANDLE __stdcall CreateThread(void* security, size_t stackSize, DWORD(__stdcall* start)(void*),
                                                    void* parameter, DWORD flags, DWORD* threadId);
__declspec(dllimport) DWORD __stdcall WaitForSingleObject(HANDLE handle, DWORD milliseconds);
}

namespace probe {

// Flags of 0 mean the memory is not zeroed. HeapAlloc returns null on failure, and nothing here
// checks for it.
inline void* allocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
// Skipping null makes deleting a null pointer a no-op, as the language requires of operator
// delete.
inline void release(void* block) { if (block) HeapFree(GetProcessHeap(), 0, block); }

inline size_t length_of(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// a is counted, b is null-terminated. The result is true only when b has exactly aLength matching
// characters: ("abc", 2, "ab") matches, while ("abc", 2, "abc") does not.
inline bool same(const char* a, size_t aLength, const char* b) {
    size_t i = 0;
    for (; i < aLength; ++i) {
        if (b[i] != a[i]) return false;
    }
    return b[i] == '\0';
}

// Follows the same rule as same, on wide characters.
inline bool same_wide(const wchar_t* a, size_t aLength, const wchar_t* b) {
    size_t i = 0;
    for (; i < aLength; ++i) {
        if (b[i] != a[i]) return false;
    }
    return b[i] == L'\0';
}

inline void print(const char* text) {
    DWORD written = 0;
    // -11 selects standard output. The length is computed with length_of, so the text must be
    // null-terminated.
    WriteFile(GetStdHandle(static_cast<DWORD>(-11)), text, static_cast<DWORD>(length_of(text)), &written, nullptr);
}

inline void print_number(long long value) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Negating in unsigned arithmetic also handles the most negative value, which has no positive
    // counterpart in long long.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        // Digits are produced least significant first, so -305 collects 5, 0, 3 and is then copied
        // back out as "-305". The do-loop still emits a single 0 for zero.
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Twenty-six bytes hold up to twenty digits, a sign and the terminator.
    char text[26];
    int at = 0;
    if (negative) text[at++] = '-';
    while (n > 0) text[at++] = digits[--n];
    text[at] = '\0';
    print(text);
}

// Raises an MSVC C++ exception as _CxxThrowException would: the object, its ThrowInfo (image-
// relative destructor) and this image's base.
[[noreturn]] void raise_cpp_exception(void* object, const void* throwInfo, const void* imageBase);

}  // namespace probe
