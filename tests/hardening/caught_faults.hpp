#pragma once
// Counts the access violations and guard-page exceptions raised on one thread while it is alive.
// Each of them was caught by a guard of the module, or the process would not be there to count.
#include <windows.h>

#include <cstdint>

namespace testsupport {

class CaughtFaults {
public:
    CaughtFaults();  // counts on the calling thread
    ~CaughtFaults();
    CaughtFaults(const CaughtFaults&) = delete;
    CaughtFaults& operator=(const CaughtFaults&) = delete;

    uint64_t count() const;

private:
    void* m_handler = nullptr;
};

}  // namespace testsupport
