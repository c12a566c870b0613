/*
 * Keeps copies of the original standard streams for the Lua link and sends all later standard
 * output to standard error.
 */
#include "sim/session/link_streams.hpp"

#include <io.h>

#include <cstdio>

namespace {

bool copy_handle(HANDLE source, HANDLE* copy) {
    const HANDLE process = GetCurrentProcess();
    return source && source != INVALID_HANDLE_VALUE &&
           DuplicateHandle(process, source, process, copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

}  // namespace

bool take_link_streams(LinkStreams& streams) {
    if (!copy_handle(GetStdHandle(STD_INPUT_HANDLE), &streams.input) ||
        !copy_handle(GetStdHandle(STD_OUTPUT_HANDLE), &streams.output)) {
        return false;
    }
    // Flushed first so output already buffered goes out before stdout is repointed.
    std::fflush(stdout);
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    // Redirects the C runtime's descriptor as well.
    _dup2(_fileno(stderr), _fileno(stdout));
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}
