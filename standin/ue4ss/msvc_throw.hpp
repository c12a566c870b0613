#pragma once
// Failures of the stand-in's own C++ code leave its MSVC exports as the real loader's do: as MSVC
// C++ exceptions (code 0xE06D7363, a thrown object with its ThrowInfo in this image).
#include <cstddef>
#include <exception>

namespace standin {

// Raises an MSVC C++ exception whose object carries `what`. Call it outside any try block, with
// nothing in the calling frame that needs destroying.
[[noreturn]] void raise_msvc_exception(const char* what);

using FailureMessage = char[256];

// Runs f(); true with the exception's message in `message` when it threw. Only for calls that
// cannot fault: with this compiler's structured exceptions, catch (...) would also take a hardware
// fault that belongs to a guard further out. The caller raises after
// this returns, so no frame of this compiler holds a try block or a destructor when it does.
template <class F>
[[gnu::noinline]] bool failed(F&& f, FailureMessage& message) {
    const char* what = nullptr;
    try {
        f();
        return false;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown failure";
    }
    size_t i = 0;
    for (; what[i] != '\0' && i + 1 < sizeof message; ++i) message[i] = what[i];
    message[i] = '\0';
    return true;
}

}  // namespace standin
