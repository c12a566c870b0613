// Whole lines over two stream handles.
#include "standin/ue4ss/remote_lua.hpp"

namespace standin {

namespace {
// Each ReadFile asks for at most 16 KiB.
constexpr DWORD kReadChunk = 16 * 1024;
}  // namespace

LineChannel::LineChannel(HANDLE input, HANDLE output) : m_input(input), m_output(output) {}

// Bytes after the first newline stay in m_pending for the next call. A trailing carriage return is
// dropped. Returns false on a read error, end of stream, or a line longer than kRemoteLineLimit.
bool LineChannel::read_line(std::string& line) {
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            if (end > kRemoteLineLimit) return false;
            line.assign(m_pending, 0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // Checking before each read keeps the buffer below the limit plus one chunk.
        if (m_pending.size() > kRemoteLineLimit) return false;
        char chunk[kReadChunk];
        DWORD got = 0;
        // A read of zero bytes counts as end of stream.
        if (!ReadFile(m_input, chunk, kReadChunk, &got, nullptr) || got == 0) return false;
        m_pending.append(chunk, got);
    }
}

bool LineChannel::write_line(std::string_view line) {
    if (line.size() > kRemoteLineLimit) return false;
    std::string whole(line);
    whole += '\n';
    size_t written = 0;
    // WriteFile may write part of the line, so this loops until every byte is out. A zero-byte
    // write counts as failure.
    while (written < whole.size()) {
        DWORD put = 0;
        const DWORD size = static_cast<DWORD>(whole.size() - written);
        if (!WriteFile(m_output, whole.data() + written, size, &put, nullptr) || put == 0) return false;
        written += put;
    }
    return true;
}

}  // namespace standin
