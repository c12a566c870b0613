/*
 * Tests the guard calls from exception_guard.hpp, each of which runs a function with a void*
 * context. call_guarded returns false for the structured faults in kHardwareFaults but lets the
 * abandon-purchase code and C++ exceptions pass outward; call_catching_code takes only its one
 * code; call_with_cleanup runs its cleanup whether the body returns or is unwound;
 * call_catching_all ends every kind and call_catching_all_but every kind but one. Faults come from
 * separate non-inlined functions and are confirmed by a vectored handler that records each code on
 * its own thread. open_guard_frames counts the current thread's open guard frames, and the tests
 * check it after each catch and inside nested frames.
 */
#include "game/exception_guard.hpp"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records the code of the last exception raised on this thread. A vectored handler sees every
// exception first and declines it, so it observes without changing who handles it.
thread_local DWORD t_lastExceptionCode = 0;

// Runs on the faulting thread, so the thread_local record keeps each thread's codes apart.
LONG CALLBACK record_exception_code(EXCEPTION_POINTERS* pointers) {
    t_lastExceptionCode = pointers->ExceptionRecord->ExceptionCode;
    return EXCEPTION_CONTINUE_SEARCH;
}

class ExceptionObserver {
public:
    // First argument 1 asks to be called before other vectored handlers; the destructor removes
    // it, so it never outlives the test.
    ExceptionObserver() : handle_(AddVectoredExceptionHandler(1, record_exception_code)) {}
    ~ExceptionObserver() { RemoveVectoredExceptionHandler(handle_); }
    ExceptionObserver(const ExceptionObserver&) = delete;
    ExceptionObserver& operator=(const ExceptionObserver&) = delete;

private:
    void* handle_;
};

// One page with a chosen protection, released on destruction.
class Page {
public:
    // Committed read-write, then switched to the requested protection; with PAGE_GUARD the first
    // access raises EXCEPTION_GUARD_PAGE.
    explicit Page(DWORD protect) {
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base_, 4096, protect, &old);
    }
    ~Page() { VirtualFree(base_, 0, MEM_RELEASE); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    unsigned char* base() const { return base_; }

private:
    unsigned char* base_ = nullptr;
};

uintptr_t address_of(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// --- faults, each in its own function ---------------------------------------------------------

TVQ_NOINLINE void write_near_null(void*) {
    // A volatile address keeps the compiler from treating this as a known invalid store, so the
    // write really runs and faults at address 8.
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
}

TVQ_NOINLINE void read_byte_at(void* context) {
    // The volatile read is always emitted, so the protection of the page in context decides
    // whether it faults.
    volatile unsigned char value = *static_cast<volatile unsigned char*>(context);
    (void)value;
}

TVQ_NOINLINE void execute_illegal_instruction(void*) {
    // On x86 this emits an undefined-instruction opcode, raising EXCEPTION_ILLEGAL_INSTRUCTION.
    __builtin_trap();
}

TVQ_NOINLINE void divide_by_zero(void*) {
    // Not 1 / x: the compiler answers that one with compares instead of a division.
    volatile int numerator = 100;
    volatile int zero = 0;
    // Volatile operands force a run-time division, which raises EXCEPTION_INT_DIVIDE_BY_ZERO.
    volatile int quotient = numerator / zero;
    (void)quotient;
}

TVQ_NOINLINE void execute_privileged_instruction(void*) {
    // hlt is privileged in user mode, so it raises EXCEPTION_PRIV_INSTRUCTION.
    asm volatile("hlt");
}

TVQ_NOINLINE void raise_access_violation_code(void*) {
    // Only the code is set, no parameters; call_guarded must still treat it as a fault by its code
    // alone.
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
}

TVQ_NOINLINE void raise_abandon_purchase(void*) {
    // The abandon-purchase code, which call_guarded lets pass and call_catching_code can take.
    raise_software_exception(kAbandonPurchaseExceptionCode);
}

TVQ_NOINLINE void raise_code_in_context(void* context) {
    // context points at the code to raise, so one function serves every row of kCodeCases.
    raise_software_exception(*static_cast<uint32_t*>(context));
}

TVQ_NOINLINE void store_seven(void* context) {
    *static_cast<int*>(context) = 7;
}

// A case table: each fault function with the code the observer must see.
struct HardwareFaultCase {
    const char* name;
    GuardedFunction fault;
    DWORD protect;  // of the page passed as context; 0 for none
    DWORD expectedCode;
};

const HardwareFaultCase kHardwareFaults[] = {
    {"write near null", write_near_null, 0, EXCEPTION_ACCESS_VIOLATION},
    {"read of a no-access page", read_byte_at, PAGE_NOACCESS, EXCEPTION_ACCESS_VIOLATION},
    {"read of a guard page", read_byte_at, PAGE_READWRITE | PAGE_GUARD, EXCEPTION_GUARD_PAGE},
    {"illegal instruction", execute_illegal_instruction, 0, EXCEPTION_ILLEGAL_INSTRUCTION},
    {"integer divide by zero", divide_by_zero, 0, EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"privileged instruction", execute_privileged_instruction, 0, EXCEPTION_PRIV_INSTRUCTION},
    {"access violation raised by software", raise_access_violation_code, 0, EXCEPTION_ACCESS_VIOLATION},
};

// A normal return gives true, and the context write shows the function really ran.
TEST(CallGuarded, RunsTheFunctionWithItsContextAndReturnsTrue) {
    int value = 0;
    EXPECT_TRUE(call_guarded(store_seven, &value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST(CallGuarded, TurnsEachHardwareFaultIntoFalse) {
    ExceptionObserver observer;
    for (const HardwareFaultCase& c : kHardwareFaults) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh page; functions that ignore the context still receive a valid
        // pointer.
        Page page(c.protect != 0 ? c.protect : PAGE_READWRITE);
        // Reset so a code left by an earlier case cannot satisfy this one.
        t_lastExceptionCode = 0;
        EXPECT_FALSE(call_guarded(c.fault, page.base()));
        EXPECT_EQ(t_lastExceptionCode, c.expectedCode);
        EXPECT_EQ(open_guard_frames(), 0u);
    }
}

// The inner call_guarded does not take the abandon code, so the outer code guard does; the inner
// call never returns, leaving innerReturned false, and the outer result is false.
TEST(CallGuarded, LetsSoftwareExceptionsPassToAnOuterHandler) {
    struct Context {
        bool innerReturned;
        bool innerResult;
    } context{false, false};
    const bool outer = call_catching_code(
        [](void* c) {
            auto* ctx = static_cast<Context*>(c);
            ctx->innerResult = call_guarded(raise_abandon_purchase, nullptr);
            ctx->innerReturned = true;
        },
        &context, kAbandonPurchaseExceptionCode);
    EXPECT_FALSE(outer);
    EXPECT_FALSE(context.innerReturned);
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST(CallGuarded, LetsCppExceptionsPassToTheirCatch) {
    int caught = 0;
    try {
        // throw 42 crosses the guard to the try block; the frame count returning to 0 shows the
        // guard frame was closed on the way out.
        call_guarded([](void*) { throw 42; }, nullptr);
    } catch (int value) {
        caught = value;
    }
    EXPECT_EQ(caught, 42);
    EXPECT_EQ(open_guard_frames(), 0u);
}

// --- frame order: what the guarded code handles itself stays with it ----------------------------

struct HandledInsideContext {
    bool innerResult = true;
    bool continuedAfter = false;
    int caughtValue = 0;
    unsigned framesInside = 0;
};

// The inner guard takes the fault, so the outer body goes on; framesInside is 1 because only the
// outer frame is still open.
TEST(CallGuardedFrameOrder, AnInnerGuardCatchesAndTheOuterCallReturnsNormally) {
    HandledInsideContext context;
    const bool outer = call_guarded(
        [](void* c) {
            auto* ctx = static_cast<HandledInsideContext*>(c);
            ctx->innerResult = call_guarded(write_near_null, nullptr);
            ctx->framesInside = open_guard_frames();
            ctx->continuedAfter = true;
        },
        &context);
    EXPECT_TRUE(outer);
    EXPECT_FALSE(context.innerResult);
    EXPECT_TRUE(context.continuedAfter);
    EXPECT_EQ(context.framesInside, 1u);
}

// The try block inside catches its own exception before any guard sees it, so the outer call
// returns true.
TEST(CallGuardedFrameOrder, ACppCatchInsideKeepsItsException) {
    HandledInsideContext context;
    const bool outer = call_guarded(
        [](void* c) {
            auto* ctx = static_cast<HandledInsideContext*>(c);
            try {
                throw std::string("inside");
            } catch (const std::string& text) {
                ctx->caughtValue = static_cast<int>(text.size());
            }
            ctx->continuedAfter = true;
        },
        &context);
    EXPECT_TRUE(outer);
    EXPECT_EQ(context.caughtValue, 6);
    EXPECT_TRUE(context.continuedAfter);
}

// Both guards wait for the same code; the inner one takes it, so the outer body continues and
// returns true.
TEST(CallGuardedFrameOrder, AnInnerCodeGuardKeepsItsCodeFromTheOuterCodeGuard) {
    HandledInsideContext context;
    const bool outer = call_catching_code(
        [](void* c) {
            auto* ctx = static_cast<HandledInsideContext*>(c);
            ctx->innerResult = call_catching_code(raise_abandon_purchase, nullptr, kAbandonPurchaseExceptionCode);
            ctx->continuedAfter = true;
        },
        &context, kAbandonPurchaseExceptionCode);
    EXPECT_TRUE(outer);
    EXPECT_FALSE(context.innerResult);
    EXPECT_TRUE(context.continuedAfter);
}

// A vectored handler that repairs the fault (makes the page readable) and resumes: the exception
// is resolved before any frame sees it, so the guard must not take it.
std::atomic<unsigned char*> g_repairablePage{nullptr};

// Repairs only access violations whose faulting address, ExceptionInformation[1], lies in the
// registered page; returning EXCEPTION_CONTINUE_EXECUTION retries the read, which now succeeds.
LONG CALLBACK repair_page(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    unsigned char* page = g_repairablePage.load();
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 && page != nullptr &&
        record->ExceptionInformation[1] >= address_of(page) && record->ExceptionInformation[1] < address_of(page) + 4096) {
        DWORD old = 0;
        VirtualProtect(page, 4096, PAGE_READWRITE, &old);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(CallGuardedFrameOrder, AFaultRepairedBeforeFrameHandlersIsNotTaken) {
    Page page(PAGE_READWRITE);
    // Written while still writable, so the retried read must find 0x5A.
    page.base()[100] = 0x5A;
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(page.base(), 4096, PAGE_NOACCESS, &old));
    g_repairablePage = page.base();
    void* handler = AddVectoredExceptionHandler(1, repair_page);

    struct Context {
        const unsigned char* at;
        unsigned char value;
    } context{page.base() + 100, 0};
    const bool returned = call_guarded(
        [](void* c) {
            auto* ctx = static_cast<Context*>(c);
            ctx->value = *static_cast<const volatile unsigned char*>(ctx->at);
        },
        &context);

    // Removed before the checks, so the handler does not stay registered whatever they find.
    RemoveVectoredExceptionHandler(handler);
    g_repairablePage = nullptr;
    EXPECT_TRUE(returned);
    EXPECT_EQ(context.value, 0x5A);
}

// --- nesting ---------------------------------------------------------------------------------

// Three nested frames around one access violation; the kind of each level decides which one
// catches it. Levels are numbered from the outside (1) to the inside (3).
enum class Level { Hardware, OtherCode };

// depth counts levels entered, framesSeen is the open frame count on entry to each level, and
// results[0] is filled in by the test itself.
struct NestingContext {
    Level kinds[3];
    int depth = 0;
    bool results[3] = {true, true, true};
    bool continuedAfterInner[3] = {false, false, false};
    unsigned framesSeen[3] = {0, 0, 0};
};

void enter_level(void* c);

// A Hardware level uses call_guarded; an OtherCode level waits only for 0xE0001234, which is never
// raised here, so it passes the access violation outward.
bool run_level(NestingContext& context, int level) {
    if (context.kinds[level] == Level::Hardware) {
        return call_guarded(enter_level, &context);
    }
    return call_catching_code(enter_level, &context, 0xE0001234u);
}

void enter_level(void* c) {
    auto* context = static_cast<NestingContext*>(c);
    // Post-increment makes the outermost level 0 and the innermost 2.
    const int level = context->depth++;
    context->framesSeen[level] = open_guard_frames();
    // The innermost level faults instead of going deeper, so its own return is never reached.
    if (level == 2) {
        write_near_null(nullptr);
        return;
    }
    // Stored only when the inner level returns; a level skipped by the unwind keeps its default
    // true.
    context->results[level + 1] = run_level(*context, level + 1);
    context->continuedAfterInner[level] = true;
}

struct NestingCase {
    const char* name;
    Level kinds[3];
    int catchingLevel;  // 0-based, from the outside
};

// Second case traced: level 2 is a code guard, so the fault passes to level 1's call_guarded,
// which returns false into level 0; results become true, false, true (level 2 untouched), and only
// level 0 continues after its inner call.
const NestingCase kNestingCases[] = {
    {"innermost guard catches", {Level::Hardware, Level::Hardware, Level::Hardware}, 2},
    {"middle guard catches past a code guard", {Level::Hardware, Level::Hardware, Level::OtherCode}, 1},
    {"outermost guard catches past two code guards", {Level::Hardware, Level::OtherCode, Level::OtherCode}, 0},
};

TEST(CallGuardedNesting, ThreeDeepTheInnermostWillingGuardCatches) {
    for (const NestingCase& c : kNestingCases) {
        SCOPED_TRACE(c.name);
        NestingContext context;
        for (int i = 0; i < 3; ++i) {
            context.kinds[i] = c.kinds[i];
        }
        const bool outermost = run_level(context, 0);
        context.results[0] = outermost;
        for (int level = 0; level < 3; ++level) {
            // Each level runs inside its own frame plus those outside it, so level n sees n+1.
            EXPECT_EQ(context.framesSeen[level], static_cast<unsigned>(level + 1));
            // The catching level reports false, every level outside it returns normally.
            EXPECT_EQ(context.results[level], level != c.catchingLevel) << "level " << level;
            // Levels outside the catching one go on after their inner call; the rest are abandoned.
            if (level < 2) {
                EXPECT_EQ(context.continuedAfterInner[level], level < c.catchingLevel) << "level " << level;
            }
        }
        EXPECT_EQ(open_guard_frames(), 0u);
    }
}

// --- threads and bookkeeping -------------------------------------------------------------------

TEST(CallGuardedThreads, AGuardOnAnotherThreadIsIndependent) {
    // Thread A sits inside a guard while thread B faults under its own guards; neither sees the
    // other's frames and A's guard still returns normally afterwards.
    struct Shared {
        HANDLE aInside;
        HANDLE bDone;
        unsigned aFrames = 0;
        unsigned aFramesAfter = 0;
        bool aResult = false;
    } shared;
    // Manual-reset events, initially unset: A signals once it is inside its guard and waits until
    // B is done.
    shared.aInside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shared.bDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    std::thread a([&shared] {
        shared.aResult = call_guarded(
            [](void* c) {
                auto* s = static_cast<Shared*>(c);
                s->aFrames = open_guard_frames();
                SetEvent(s->aInside);
                // The 60-second timeout keeps a missed signal from hanging the test.
                WaitForSingleObject(s->bDone, 60000);
                s->aFramesAfter = open_guard_frames();
            },
            &shared);
    });

    // B starts only once A is inside its guard, so both threads hold guard frames at the same
    // time.
    ASSERT_EQ(WaitForSingleObject(shared.aInside, 60000), WAIT_OBJECT_0);
    int caughtOnB = 0;
    unsigned framesOnB = 99;
    std::thread b([&caughtOnB, &framesOnB] {
        for (int i = 0; i < 1000; ++i) {
            if (!call_guarded(write_near_null, nullptr)) {
                ++caughtOnB;
            }
        }
        // After 1000 caught faults one more guard on B counts 1, so no frames remained from the
        // faults.
        call_guarded([](void* c) { *static_cast<unsigned*>(c) = open_guard_frames(); }, &framesOnB);
    });
    b.join();
    // B is joined before A is released, so A's second count comes after all of B's faults.
    SetEvent(shared.bDone);
    a.join();
    CloseHandle(shared.aInside);
    CloseHandle(shared.bDone);

    EXPECT_EQ(caughtOnB, 1000);
    EXPECT_EQ(framesOnB, 1u);
    EXPECT_EQ(shared.aFrames, 1u);
    EXPECT_EQ(shared.aFramesAfter, 1u);
    EXPECT_TRUE(shared.aResult);
}

TEST(CallGuardedBookkeeping, ManyFaultsInARowLeaveNothingBehind) {
    // The stack depth at which the guarded function runs must not drift: a catch that left
    // anything on the stack or in the thread's frame chain would move it.
    uintptr_t stackBefore = 0;
    // The address of a local in the guarded function marks the stack depth at which it runs.
    ASSERT_TRUE(call_guarded([](void* c) {
        volatile int local = 0;
        *static_cast<uintptr_t*>(c) = address_of(const_cast<int*>(&local));
    }, &stackBefore));

    int caught = 0;
    for (int i = 0; i < 100000; ++i) {
        if (!call_guarded(write_near_null, nullptr)) {
            ++caught;
        }
    }
    EXPECT_EQ(caught, 100000);
    EXPECT_EQ(open_guard_frames(), 0u);

    uintptr_t stackAfter = 0;
    EXPECT_TRUE(call_guarded([](void* c) {
        volatile int local = 0;
        *static_cast<uintptr_t*>(c) = address_of(const_cast<int*>(&local));
    }, &stackAfter));
    // The same address after 100000 catches shows each catch restored the stack exactly.
    EXPECT_EQ(stackAfter, stackBefore);
    int value = 0;
    EXPECT_TRUE(call_guarded(store_seven, &value));
    EXPECT_EQ(value, 7);
}

// --- the single-code guard ---------------------------------------------------------------------

struct CodeCase {
    const char* name;
    uint32_t raised;
    bool caughtByCodeGuard;
};

// Only the exact code is taken: the code one above it, another runtime's code and an access
// violation code all pass outward.
const CodeCase kCodeCases[] = {
    {"the abandon-purchase code", kAbandonPurchaseExceptionCode, true},
    {"a neighbouring code", kAbandonPurchaseExceptionCode + 1, false},
    {"the C++ runtime code of another compiler", 0xE06D7363u, false},
    {"an access violation code", EXCEPTION_ACCESS_VIOLATION, false},
};

TEST(CallCatchingCode, CatchesExactlyItsCodeAndPassesEveryOtherOutwards) {
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(c.name);
        struct Context {
            uint32_t code;
            bool innerResult = true;
            bool innerReturned = false;
        } context{c.raised};
        // The outer frame catches exactly what was raised, so it takes whatever the inner passes.
        const bool outer = call_catching_code(
            [](void* p) {
                auto* ctx = static_cast<Context*>(p);
                ctx->innerResult = call_catching_code(raise_code_in_context, &ctx->code, kAbandonPurchaseExceptionCode);
                ctx->innerReturned = true;
            },
            &context, c.raised);
        // Caught inside: innerReturned and outer are true; passed outward: the inner call is
        // abandoned and outer is false.
        EXPECT_EQ(outer, c.caughtByCodeGuard);
        EXPECT_EQ(context.innerReturned, c.caughtByCodeGuard);
        if (c.caughtByCodeGuard) {
            EXPECT_FALSE(context.innerResult);
        }
        EXPECT_EQ(open_guard_frames(), 0u);
    }
}

// The code guard does not take an access violation; the outer call_guarded does, and the line
// after the inner call never runs.
TEST(CallCatchingCode, LetsAHardwareFaultReachAnOuterGuard) {
    bool innerReturned = false;
    const bool outer = call_guarded(
        [](void* c) {
            call_catching_code(write_near_null, nullptr, kAbandonPurchaseExceptionCode);
            *static_cast<bool*>(c) = true;
        },
        &innerReturned);
    EXPECT_FALSE(outer);
    EXPECT_FALSE(innerReturned);
}

// --- cleanup scopes ----------------------------------------------------------------------------

struct CleanupLog {
    std::vector<std::string> events;
    unsigned framesInBody = 0;
    unsigned framesInCleanup = 0;
    bool guardedFaultInCleanup = true;
};

// Shared cleanup: records the frames open while it runs and logs "cleanup".
void cleanup_records(void* c) {
    auto* log = static_cast<CleanupLog*>(c);
    log->framesInCleanup = open_guard_frames();
    log->events.push_back("cleanup");
}

TEST(CallWithCleanup, RunsCleanupAfterABodyThatReturns) {
    CleanupLog log;
    call_with_cleanup(
        [](void* c) {
            auto* l = static_cast<CleanupLog*>(c);
            l->framesInBody = open_guard_frames();
            l->events.push_back("body");
        },
        cleanup_records, &log);
    EXPECT_EQ(log.events, (std::vector<std::string>{"body", "cleanup"}));
    // The body runs inside the one frame call_with_cleanup opens; the cleanup runs after that
    // frame is closed.
    EXPECT_EQ(log.framesInBody, 1u);
    EXPECT_EQ(log.framesInCleanup, 0u);
}

TEST(CallWithCleanup, RunsCleanupThenTheOuterGuardTakesTheFault) {
    CleanupLog log;
    const bool outer = call_guarded(
        [](void* c) {
            call_with_cleanup(
                [](void* l) {
                    static_cast<CleanupLog*>(l)->events.push_back("body");
                    write_near_null(nullptr);
                    static_cast<CleanupLog*>(l)->events.push_back("after fault");
                },
                cleanup_records, c);
            static_cast<CleanupLog*>(c)->events.push_back("after scope");
        },
        &log);
    log.events.push_back(outer ? "outer returned" : "outer caught");
    // Neither "after fault" nor "after scope" appears: the cleanup runs during the unwind to the
    // outer guard, whose result is logged last.
    EXPECT_EQ(log.events, (std::vector<std::string>{"body", "cleanup", "outer caught"}));
    EXPECT_EQ(log.framesInCleanup, 1u);  // only the outer guard is still open
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST(CallWithCleanup, RunsCleanupThenTheCodeGuardTakesTheAbandonCode) {
    CleanupLog log;
    const bool outer = call_catching_code(
        [](void* c) {
            call_with_cleanup(
                [](void* l) {
                    static_cast<CleanupLog*>(l)->events.push_back("body");
                    raise_abandon_purchase(nullptr);
                },
                cleanup_records, c);
        },
        &log, kAbandonPurchaseExceptionCode);
    // The abandon code runs the cleanup on its way out, then the code guard takes it and returns
    // false.
    EXPECT_FALSE(outer);
    EXPECT_EQ(log.events, (std::vector<std::string>{"body", "cleanup"}));
}

TEST(CallWithCleanup, CleanupMayCatchAFaultOfItsOwnWhileUnwinding) {
    // The restore of a value during an unwind is itself a guarded write that may fault.
    CleanupLog log;
    const bool outer = call_guarded(
        [](void* c) {
            call_with_cleanup(write_near_null,
                              [](void* l) {
                                  auto* cl = static_cast<CleanupLog*>(l);
                                  // A fault in the cleanup during the unwind is taken by its own
                                  // inner guard, which returns false, and the first unwind then
                                  // completes at the outer guard.
                                  cl->guardedFaultInCleanup = call_guarded(write_near_null, nullptr);
                                  cl->events.push_back("cleanup");
                              },
                              c);
        },
        &log);
    EXPECT_FALSE(outer);
    EXPECT_FALSE(log.guardedFaultInCleanup);
    // The body is write_near_null itself, so only the cleanup logs anything.
    EXPECT_EQ(log.events, (std::vector<std::string>{"cleanup"}));
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST(CallWithCleanup, RunsCleanupForACppExceptionCaughtOutside) {
    CleanupLog log;
    int caught = 0;
    try {
        // A C++ throw through the scope also runs the cleanup and closes its frame before the
        // catch below.
        call_with_cleanup([](void*) { throw 5; }, cleanup_records, &log);
    } catch (int value) {
        caught = value;
    }
    EXPECT_EQ(caught, 5);
    EXPECT_EQ(log.events, (std::vector<std::string>{"cleanup"}));
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST(CallWithCleanup, CatchingInsideTheScopeEndsItNormally) {
    // The managed purchase's shape: a cleanup scope around a guard that catches the abandon code.
    CleanupLog log;
    call_with_cleanup(
        [](void* c) {
            const bool returned = call_catching_code(raise_abandon_purchase, nullptr, kAbandonPurchaseExceptionCode);
            static_cast<CleanupLog*>(c)->events.push_back(returned ? "returned" : "abandoned");
        },
        cleanup_records, &log);
    // "abandoned" comes first: the inner guard took the code, so the body returned normally and
    // the cleanup ran after it.
    EXPECT_EQ(log.events, (std::vector<std::string>{"abandoned", "cleanup"}));
}

// --- the catch-all guard -----------------------------------------------------------------------

// Counts destructor runs, so a test can see which frames were unwound.
thread_local int t_destructorsRun = 0;

// Each destruction bumps the thread_local counter, showing whether a frame was unwound.
struct CountsItsDestruction {
    ~CountsItsDestruction() { ++t_destructorsRun; }
};

TVQ_NOINLINE void throw_bad_alloc(void*) {
    CountsItsDestruction local;
    throw std::bad_alloc();
}

TVQ_NOINLINE void throw_string(void*) {
    CountsItsDestruction local;
    throw std::string("thrown");
}

// What MSVC's runtime raises for a C++ throw (the loader's exceptions): code 0xE06D7363 with its
// magic number, the object, the throw information and the image base.
TVQ_NOINLINE void raise_msvc_cxx_exception(void*) {
    const ULONG_PTR parameters[4] = {0x19930520, 0, 0, 0};
    RaiseException(0xE06D7363u, EXCEPTION_NONCONTINUABLE, 4, parameters);
}

TVQ_NOINLINE void raise_other_software_exception(void*) {
    RaiseException(0xE0001234u, 0, 0, nullptr);
}

// EXCEPTION_NONCONTINUABLE forbids resuming, so the catch-all must end it by unwinding.
TVQ_NOINLINE void raise_noncontinuable_exception(void*) {
    RaiseException(0x20001234u, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

struct CatchAllCase {
    const char* name;
    GuardedFunction raise;
    bool cppException;  // the frames inside are unwound by the C++ runtime
};

// cppException is true only for real C++ throws, whose local destructor must run once.
const CatchAllCase kCatchAllCases[] = {
    {"allocation failure", throw_bad_alloc, true},
    {"C++ exception of another type", throw_string, true},
    {"another runtime's C++ exception", raise_msvc_cxx_exception, false},
    {"software exception", raise_other_software_exception, false},
    {"non-continuable software exception", raise_noncontinuable_exception, false},
    {"the abandon-purchase code", raise_abandon_purchase, false},
    {"access violation", write_near_null, false},
    {"integer divide by zero", divide_by_zero, false},
};

TEST(CallCatchingAll, EndsEveryKindOfExceptionAndLeavesNothingBehind) {
    for (const CatchAllCase& c : kCatchAllCases) {
        SCOPED_TRACE(c.name);
        t_destructorsRun = 0;
        EXPECT_FALSE(call_catching_all(c.raise, nullptr));
        EXPECT_EQ(open_guard_frames(), 0u);
        // No exception still in flight: the C++ ones were fully ended, not just left behind.
        EXPECT_EQ(std::uncaught_exceptions(), 0);
        if (c.cppException) {
            EXPECT_EQ(t_destructorsRun, 1);
        }
        // The thread goes on guarding normally.
        int value = 0;
        // The same thread guards normally again right after each catch.
        EXPECT_TRUE(call_catching_all(store_seven, &value));
        EXPECT_EQ(value, 7);
    }
}

TEST(CallCatchingAll, ManyCatchesInARowKeepTheStackWhereItWas) {
    uintptr_t stackBefore = 0;
    const GuardedFunction note_stack = [](void* c) {
        volatile int local = 0;
        *static_cast<uintptr_t*>(c) = address_of(const_cast<int*>(&local));
    };
    ASSERT_TRUE(call_catching_all(note_stack, &stackBefore));
    int caught = 0;
    for (int i = 0; i < 20000; ++i) {
        for (const CatchAllCase& c : kCatchAllCases) {
            if (!call_catching_all(c.raise, nullptr)) ++caught;
        }
    }
    // 20000 rounds over the 8 cases make 160000 catches, each of which must return false.
    EXPECT_EQ(caught, 20000 * static_cast<int>(std::size(kCatchAllCases)));
    uintptr_t stackAfter = 0;
    ASSERT_TRUE(call_catching_all(note_stack, &stackAfter));
    // Equal addresses show that none of the catches left stack behind.
    EXPECT_EQ(stackAfter, stackBefore);
}

TEST(CallCatchingAll, WhatTheFunctionHandlesItselfStaysWithIt) {
    HandledInsideContext context;
    // Everything the function handles itself stays with it, so the catch-all sees a normal return
    // and gives true.
    EXPECT_TRUE(call_catching_all(
        [](void* c) {
            auto* ctx = static_cast<HandledInsideContext*>(c);
            try {
                throw std::string("inside");
            } catch (const std::string& text) {
                ctx->caughtValue = static_cast<int>(text.size());
            }
            ctx->innerResult = call_catching_code(raise_abandon_purchase, nullptr, kAbandonPurchaseExceptionCode);
            ctx->continuedAfter = true;
        },
        &context));
    EXPECT_EQ(context.caughtValue, 6);
    EXPECT_FALSE(context.innerResult);
    EXPECT_TRUE(context.continuedAfter);
}

TEST(CallCatchingAll, RunsCleanupScopesInsideOnTheWayOut) {
    for (const CatchAllCase& c : kCatchAllCases) {
        SCOPED_TRACE(c.name);
        struct Context {
            GuardedFunction raise;
            CleanupLog log;
        } context{c.raise, {}};
        // For every kind the cleanup inside runs exactly once before the catch-all ends the
        // exception.
        EXPECT_FALSE(call_catching_all(
            [](void* p) {
                auto* ctx = static_cast<Context*>(p);
                call_with_cleanup(ctx->raise, cleanup_records, &ctx->log);
            },
            &context));
        EXPECT_EQ(context.log.events, (std::vector<std::string>{"cleanup"}));
        EXPECT_EQ(open_guard_frames(), 0u);
    }
}

TEST(CallCatchingAllBut, PassesItsOneCodeToTheGuardWaitingOutside) {
    bool innerReturned = false;
    const bool outer = call_catching_code(
        [](void* c) {
            // Its excepted code passes outward to the waiting code guard, so the line after it
            // never runs.
            call_catching_all_but(raise_abandon_purchase, nullptr, kAbandonPurchaseExceptionCode);
            *static_cast<bool*>(c) = true;
        },
        &innerReturned, kAbandonPurchaseExceptionCode);
    EXPECT_FALSE(outer);
    EXPECT_FALSE(innerReturned);
    EXPECT_EQ(open_guard_frames(), 0u);
    // Every other code it still ends itself.
    EXPECT_FALSE(call_catching_all_but(raise_other_software_exception, nullptr, kAbandonPurchaseExceptionCode));
    EXPECT_FALSE(call_catching_all_but(throw_bad_alloc, nullptr, kAbandonPurchaseExceptionCode));
}

TEST(CallCatchingAll, TheStructuredGuardsStillLetCppExceptionsOut) {
    // Backward compatibility: only the catch-all ends the module's own C++ exceptions.
    int caught = 0;
    try {
        // call_guarded lets this bad_alloc reach the catch block; only the catch-all ends such C++
        // exceptions.
        call_guarded(throw_bad_alloc, nullptr);
    } catch (const std::bad_alloc&) {
        caught = 1;
    }
    EXPECT_EQ(caught, 1);
    // The first value counts as this module's own C++ exception code; the code raised by
    // raise_msvc_cxx_exception does not.
    EXPECT_TRUE(is_own_cxx_exception_code(0x20474343u));
    EXPECT_FALSE(is_own_cxx_exception_code(0xE06D7363u));
}

}  // namespace
