// The one lock that serialises every call into the hook library.
#pragma once

namespace minhook_standin {

class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
};

}  // namespace minhook_standin
