/*
 * Inline function hooking for x86-64 Windows: the MinHook C API subset this project uses, with the
 * library's names, types and numeric status values, so that code built against this header links
 * unchanged against the real MinHook.
 */
#pragma once

#if !defined(_M_X64) && !defined(__x86_64__)
#error This hook library supports x86-64 only.
#endif

#include <windows.h>

/* Stands for every created hook in MH_EnableHook, MH_DisableHook and the queue functions. */
#define MH_ALL_HOOKS NULL

typedef enum MH_STATUS
{
    MH_UNKNOWN = -1,
    MH_OK = 0,
    MH_ERROR_ALREADY_INITIALIZED,
    MH_ERROR_NOT_INITIALIZED,
    MH_ERROR_ALREADY_CREATED,
    MH_ERROR_NOT_CREATED,
    MH_ERROR_ENABLED,
    MH_ERROR_DISABLED,
    MH_ERROR_NOT_EXECUTABLE,
    MH_ERROR_UNSUPPORTED_FUNCTION,
    MH_ERROR_MEMORY_ALLOC,
    MH_ERROR_MEMORY_PROTECT
} MH_STATUS;

#ifdef __cplusplus
extern "C" {
#endif

/* Must be called once before any other function. */
MH_STATUS WINAPI MH_Initialize(VOID);

/* Disables and removes every hook, then releases the library's memory. */
MH_STATUS WINAPI MH_Uninitialize(VOID);

/* Creates a disabled hook that sends pTarget to pDetour; *ppOriginal (when not NULL) receives the
   address through which the original function can still be called. */
MH_STATUS WINAPI MH_CreateHook(LPVOID pTarget, LPVOID pDetour, LPVOID *ppOriginal);

/* Disables the hook when enabled and restores the target's original bytes. */
MH_STATUS WINAPI MH_RemoveHook(LPVOID pTarget);

MH_STATUS WINAPI MH_EnableHook(LPVOID pTarget);
MH_STATUS WINAPI MH_DisableHook(LPVOID pTarget);

/* Queued changes take effect together, in one step, at MH_ApplyQueued. */
MH_STATUS WINAPI MH_QueueEnableHook(LPVOID pTarget);
MH_STATUS WINAPI MH_QueueDisableHook(LPVOID pTarget);
MH_STATUS WINAPI MH_ApplyQueued(VOID);

#ifdef __cplusplus
}
#endif
