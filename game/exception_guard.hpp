#pragma once
// Guarded calls: run a function and turn a structured exception that escapes it into a result
// instead of a crash of the game process.
//
// Catching happens in the handler of the guard's own stack frame, so an exception is offered to
// every frame between the faulting instruction and the guard first: whatever code inside the
// guarded function handles itself (an inner guard, a __try of the game, a C++ catch) is never
// taken from it, and nested guards catch innermost first.
//
// Rules for code run under a guard:
// - When a guard catches, every frame between the fault and the guard is abandoned WITHOUT
//   unwinding: no destructor runs, no lock is released, nothing allocated there is freed. Keep
//   those frames free of RAII objects, locks and owned heap memory.
// - Put the access that may fault in its own TVQ_NOINLINE function and hand results back through
//   memory the caller owns; locals of the caller that are written inside the guarded region and
//   read after a caught exception must be volatile.
// - C++ exceptions of this module are never caught by the structured guards: they pass through
//   them to the C++ handlers outside (running the cleanup of call_with_cleanup on the way).
//   call_catching_all is the one guard that also ends them, with a C++ catch of its own.
#include <cstdint>

#if defined(_MSC_VER)
#define TVQ_NOINLINE __declspec(noinline)
#else
#define TVQ_NOINLINE __attribute__((noinline))
#endif

using GuardedFunction = void (*)(void* context);

// The private software exception that abandons a managed purchase from inside the game's call.
constexpr uint32_t kAbandonPurchaseExceptionCode = 0xE0545601u;

// Runs function(context). True when it returned; false when a hardware exception escaped it:
// access violation, in-page error, illegal or privileged instruction, integer divide by zero or
// overflow, guard page, misaligned data, array bounds. Every other exception passes on unchanged.
// A stack overflow is not caught: the thread would go on without its stack guard page.
bool call_guarded(GuardedFunction function, void* context);

// Runs function(context). True when it returned; false when the exception with exactly this code
// escaped it. Every other exception, hardware ones included, passes on unchanged.
bool call_catching_code(GuardedFunction function, void* context, uint32_t code);

// Runs function(context). True when it returned; false when any exception escaped it: a hardware
// fault, a software exception of any code (another runtime's C++ exception, such as the loader's
// 0xE06D7363, included), or a C++ exception of this module, which is caught by a C++ catch after
// the frames inside have been unwound. Only a stack overflow passes on (the thread would go on
// without its stack guard page). The frames between a caught structured exception and this guard
// are abandoned as for call_guarded.
bool call_catching_all(GuardedFunction function, void* context);

// As call_catching_all, except that the software exception `passedCode` passes on unchanged to an
// outer guard that is waiting for it.
bool call_catching_all_but(GuardedFunction function, void* context, uint32_t passedCode);

// Runs body(context), then cleanup(context). When the body ends by an exception that a handler
// outside catches, cleanup runs while the stack unwinds towards that handler, and the exception
// then goes on to it. (An exception that nothing catches ends the process before any unwinding,
// so cleanup does not run then.) cleanup must not throw; it may use guarded calls itself.
void call_with_cleanup(GuardedFunction body, GuardedFunction cleanup, void* context);

// Raises the software exception `code` with no flags and no parameters.
[[noreturn]] void raise_software_exception(uint32_t code);

// True for the exception codes that call_guarded catches.
bool is_hardware_exception_code(uint32_t code);

// True for the codes under which this module's own C++ runtime raises and unwinds its exceptions.
bool is_own_cxx_exception_code(uint32_t code);

// How many guard frames (guarded calls and cleanup scopes) are open on the calling thread; 0 when
// the thread is inside none. Every way out of a frame restores it.
unsigned open_guard_frames();
