// The function an address belongs to, as the image's function table (.pdata) describes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook_engine {

struct FunctionExtent {
    const std::uint8_t* start = nullptr;  // null: no function-table entry covers the address
    std::size_t size = 0;
};

// The primary function whose code holds `address`: a chained entry (a fragment the compiler split
// off, such as cold code) is followed to the entry it continues. Only the bytes of the primary
// entry's own range count; other fragments chained to it are not looked for, which would take a
// walk over the whole table. Null when no entry covers the address, a chain is malformed or
// longer than any compiler makes, or the range cannot all be read.
FunctionExtent enclosing_function(const void* address);

}  // namespace hook_engine
