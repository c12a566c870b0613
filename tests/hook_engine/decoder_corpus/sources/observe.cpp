// The call each corpus function ends with, out of the optimizer's sight in its own file.
#include "corpus_types.hpp"

extern "C" void corpus_observe(const void* value) {
    static const void* volatile last;
    last = value;
}
