/*
 * Raises MSVC C++ exceptions from this compiler's code: a heap object holding a copy of the
 * message is thrown with a static ThrowInfo whose destructor is an offset from this image's base.
 * The runtime that handles it calls destroy_thrown_error, which frees both allocations and lowers
 * the count live_thrown_objects reports.
 */
#include "standin/ue4ss/msvc_throw.hpp"
#include "standin/ue4ss/standin.hpp"

#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace standin {
namespace {

constexpr DWORD kMsvcCppExceptionCode = 0xE06D7363;
constexpr ULONG_PTR kMsvcMagic = 0x19930520;

struct ThrowInfo {
    uint32_t attributes;
    int32_t destructorOffset;
    int32_t forwardCompatOffset;
    int32_t catchableTypesOffset;
};

struct ThrownError {
    char* what;
};

size_t g_liveThrownObjects = 0;

// The thrown object's destructor, as the MSVC runtime calls it: this in the first register.
void destroy_thrown_error(ThrownError* error) {
    delete[] error->what;
    delete error;
    --g_liveThrownObjects;
}

int32_t image_offset_of(const void* address) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(&__ImageBase));
}

}  // namespace

void raise_msvc_exception(const char* what) {
    // Static because the exception record points at it after this frame is gone.
    static ThrowInfo info{0, image_offset_of(reinterpret_cast<const void*>(&destroy_thrown_error)), 0, 0};
    auto* error = new ThrownError{new char[std::strlen(what) + 1]};
    std::strcpy(error->what, what);
    ++g_liveThrownObjects;
    const ULONG_PTR arguments[4] = {kMsvcMagic, reinterpret_cast<ULONG_PTR>(error), reinterpret_cast<ULONG_PTR>(&info),
                                    reinterpret_cast<ULONG_PTR>(&__ImageBase)};
    // RaiseException does not return for a noncontinuable exception; the loop only makes the
    // noreturn promise hold.
    for (;;) RaiseException(kMsvcCppExceptionCode, EXCEPTION_NONCONTINUABLE, 4, arguments);
}

size_t live_thrown_objects() { return g_liveThrownObjects; }

}  // namespace standin
