#include "host/msvc_abi/loader_calls.hpp"

#include <windows.h>

// GCC has no __try. tvq_loader_call_frame is a hand-written function whose unwind data names
// tvq_loader_call_handler as its exception handler, so the system's dispatcher offers it every
// exception that leaves the loader's frames uncaught. For an MSVC C++ exception the handler
// destroys the thrown object (as the MSVC runtime does once a catch block ends) and unwinds to the
// landing label with RtlUnwindEx, which runs the loader frames' own unwind handlers on the way.

namespace msvc_abi {
namespace {

// The MSVC runtime's description of a thrown type (x64: image-relative offsets).
struct ThrowInfo {
    uint32_t attributes;
    int32_t destructorOffset;
    int32_t forwardCompatOffset;
    int32_t catchableTypesOffset;
};

using ThrownObjectDestructor = void (*)(void* object);

void destroy_thrown_object(const EXCEPTION_RECORD& exception) {
    if (exception.NumberParameters < 4) return;
    void* object = reinterpret_cast<void*>(exception.ExceptionInformation[1]);
    const auto* info = reinterpret_cast<const ThrowInfo*>(exception.ExceptionInformation[2]);
    const auto imageBase = static_cast<uintptr_t>(exception.ExceptionInformation[3]);
    // A rethrow (`throw;`) carries no object of its own.
    if (object == nullptr || info == nullptr || info->destructorOffset == 0 || imageBase == 0) return;
    reinterpret_cast<ThrownObjectDestructor>(imageBase + static_cast<uint32_t>(info->destructorOffset))(object);
}

}  // namespace
}  // namespace msvc_abi

extern "C" {
bool tvq_loader_call_frame(msvc_abi::LoaderCall call, void* context);
extern char tvq_loader_call_landing[];
EXCEPTION_DISPOSITION tvq_loader_call_handler(EXCEPTION_RECORD* exception, void* establisherFrame, CONTEXT* context,
                                              DISPATCHER_CONTEXT* dispatcher);
}

// Entry rsp is 8 mod 16: 40 bytes keep the call aligned and give the callee its home area. No
// frame register, so the establisher frame is rsp after the prologue.
asm(R"(
    .text
    .p2align 4
    .globl tvq_loader_call_frame
    .def tvq_loader_call_frame; .scl 2; .type 32; .endef
    .seh_proc tvq_loader_call_frame
tvq_loader_call_frame:
    .seh_handler tvq_loader_call_handler, @except
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
    addq $40, %rsp
    ret
    .globl tvq_loader_call_landing
tvq_loader_call_landing:
    xorl %eax, %eax
    addq $40, %rsp
    ret
    .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION tvq_loader_call_handler(EXCEPTION_RECORD* exception, void* establisherFrame,
                                                         CONTEXT*, DISPATCHER_CONTEXT* dispatcher) {
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
    if (exception->ExceptionCode != msvc_abi::kMsvcCppExceptionCode) return ExceptionContinueSearch;
    msvc_abi::destroy_thrown_object(*exception);
    RtlUnwindEx(establisherFrame, tvq_loader_call_landing, exception, nullptr, dispatcher->ContextRecord,
                dispatcher->HistoryTable);
    return ExceptionContinueSearch;
}

namespace msvc_abi {

bool run_catching_loader_exceptions(LoaderCall call, void* context) {
    return tvq_loader_call_frame(call, context);
}

}  // namespace msvc_abi
