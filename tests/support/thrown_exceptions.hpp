#pragma once
// The kinds of exception a detour may meet inside the game or the loader, and one place that
// raises each, so tests of different guards walk the same table.
#include <utility>

namespace testsupport {

enum class Thrown { CppAllocation, LoaderCppException, SoftwareException, AccessViolation };

inline constexpr std::pair<const char*, Thrown> kThrownKinds[] = {
    {"allocation failure", Thrown::CppAllocation},
    {"the loader's C++ exception", Thrown::LoaderCppException},
    {"a software exception", Thrown::SoftwareException},
    {"an access violation", Thrown::AccessViolation},
};

// Raises that kind: a C++ std::bad_alloc, an MSVC C++ exception (code 0xE06D7363) as the loader
// throws one, a software exception of another code, or a write to unmapped memory.
void raise_thrown(Thrown kind);

}  // namespace testsupport
