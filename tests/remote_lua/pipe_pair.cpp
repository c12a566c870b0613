/*
 * Wires two anonymous pipes crosswise, so that what the loader channel writes the interpreter
 * channel reads, and the reverse. PipePair owns all four handles and both channels and closes them
 * on destruction. FakeInterpreter runs a test's script against the interpreter channel on its own
 * thread and joins that thread when it is destroyed, so a test's scope ends only after the script
 * has finished.
 */
#include "tests/remote_lua/pipe_pair.hpp"

namespace testsupport {

namespace {
void close_handle(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}
}  // namespace

PipePair::PipePair() {
    CreatePipe(&m_toLoaderRead, &m_toLoaderWrite, nullptr, 0);
    CreatePipe(&m_toInterpreterRead, &m_toInterpreterWrite, nullptr, 0);
    // The loader reads the to-loader pipe and writes the to-interpreter pipe; the interpreter
    // channel takes the opposite ends.
    m_loader = new standin::LineChannel(m_toLoaderRead, m_toInterpreterWrite);
    m_interpreter = new standin::LineChannel(m_toInterpreterRead, m_toLoaderWrite);
}

PipePair::~PipePair() {
    // Both channels are deleted before the handles they were given are closed.
    delete m_loader;
    delete m_interpreter;
    close_handle(m_toLoaderRead);
    close_handle(m_toLoaderWrite);
    close_handle(m_toInterpreterRead);
    close_handle(m_toInterpreterWrite);
}

void PipePair::close_interpreter_end() {
    // Once the interpreter's write handle is closed, the loader's reads reach the end of the pipe,
    // as they would if that process were gone.
    close_handle(m_toLoaderWrite);
    close_handle(m_toInterpreterRead);
}

FakeInterpreter::FakeInterpreter(PipePair& pipes, std::function<void(standin::LineChannel&)> script)
    : m_thread([&pipes, script = std::move(script)] { script(pipes.interpreter()); }) {}

FakeInterpreter::~FakeInterpreter() { join(); }

void FakeInterpreter::join() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace testsupport
