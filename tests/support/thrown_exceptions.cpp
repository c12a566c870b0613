/*
 * Raises one kind of exception per Thrown value from a single non-inlined function. The kinds are
 * a C++ std::bad_alloc, a raised exception with the MSVC C++ code, one with another code, and a
 * hardware fault through write_to_unmapped_memory.
 */
#include "tests/support/thrown_exceptions.hpp"

#include <windows.h>

#include <new>

#include "tests/support/game_world.hpp"

namespace testsupport {

__attribute__((noinline)) void raise_thrown(Thrown kind) {
    switch (kind) {
        case Thrown::CppAllocation:
            throw std::bad_alloc();
        case Thrown::LoaderCppException: {
            // Four parameters, as an MSVC C++ exception record carries; all but the first are
            // zero, so no thrown object or type information travels with it. The exception is
            // raised as non-continuable.
            const ULONG_PTR parameters[4] = {0x19930520, 0, 0, 0};
            RaiseException(0xE06D7363u, EXCEPTION_NONCONTINUABLE, 4, parameters);
            break;
        }
        case Thrown::SoftwareException:
            RaiseException(0xE0004242u, 0, 0, nullptr);
            break;
        case Thrown::AccessViolation:
            write_to_unmapped_memory();
            break;
    }
}

}  // namespace testsupport
