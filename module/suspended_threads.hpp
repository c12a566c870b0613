#pragma once
// A look at the process's other threads while they stand still, as the hook library does when it
// patches code: a count read then cannot change under the reader, and where each thread is about
// to execute is known.
#include "module/module_image.hpp"

// Suspends every other thread of the process, then tells whether `holds(context)` is true and
// none of them is about to execute an instruction inside `code`; resumes them all before
// returning. `holds` runs while they are suspended, so it must not allocate, lock or wait (a
// suspended thread may own the heap's lock).
bool holds_with_other_threads_outside(CodeRange code, bool (*holds)(const void*), const void* context);
