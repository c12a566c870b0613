#pragma once
// Two anonymous pipes joined into a loader end and an interpreter end, and a stand-in for the
// interpreter that runs a script on its own thread.
#include <windows.h>

#include <functional>
#include <thread>

#include "standin/ue4ss/remote_lua.hpp"

namespace testsupport {

class PipePair {
public:
    PipePair();
    ~PipePair();
    PipePair(const PipePair&) = delete;
    PipePair& operator=(const PipePair&) = delete;

    standin::LineChannel& loader() { return *m_loader; }
    standin::LineChannel& interpreter() { return *m_interpreter; }
    // Closes the interpreter's ends, as a crashed interpreter would.
    void close_interpreter_end();
    // Raw handle the interpreter writes to, for tests of partial writes.
    HANDLE interpreter_output() const { return m_toLoaderWrite; }

private:
    HANDLE m_toLoaderRead = nullptr;
    HANDLE m_toLoaderWrite = nullptr;
    HANDLE m_toInterpreterRead = nullptr;
    HANDLE m_toInterpreterWrite = nullptr;
    standin::LineChannel* m_loader = nullptr;
    standin::LineChannel* m_interpreter = nullptr;
};

// Runs `script` with the interpreter's end of the pipes on a thread, joined on destruction.
class FakeInterpreter {
public:
    FakeInterpreter(PipePair& pipes, std::function<void(standin::LineChannel&)> script);
    ~FakeInterpreter();
    void join();

private:
    std::thread m_thread;
};

}  // namespace testsupport
