// Every opcode of every map, under each mandatory prefix, REX.W, 67, VEX.L/W and EVEX L'L (128 and
// 512 bits)/W/b, with ModRM forms that reach each addressing path, written at a fixed stride for a
// comparison with an independent disassembler, together with what the decoder makes of each.
//
// Usage: decoder_opcode_sweep <code file> <verdict file>
// Verdict lines, numbers in hex: <offset> <length or 0> <status name>|<displacement> <N> <bytes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hook_engine/src/instruction_decoder.hpp"

namespace {

using hook_engine::DecodeStatus;
using Bytes = std::vector<std::uint8_t>;

// Each candidate (at most 20 bytes) sits alone in its slot, padded with one-byte nops, so a
// disassembler's linear sweep is back in step at the next slot whatever it made of this one or of
// the bytes after it.
constexpr std::size_t slot_size = 48;

struct Sweep {
    Bytes code;
    std::string verdicts;

    void add(const Bytes& candidate) {
        const std::size_t offset = code.size();
        code.insert(code.end(), candidate.begin(), candidate.end());
        code.resize(offset + slot_size, 0x90);
        hook_engine::Instruction ins;
        const DecodeStatus status =
            hook_engine::decode_instruction(code.data() + offset, hook_engine::max_instruction_length + 1, ins);
        char line[96];
        if (status == DecodeStatus::decoded) {
            std::snprintf(line, sizeof line, "%zx %x %lld %x ", offset, ins.length,
                          static_cast<long long>(ins.memory.displacement),
                          ins.memory.compressed_displacement ? ins.memory.displacement_scale : 1u);
        } else {
            std::snprintf(line, sizeof line, "%zx 0 %s ", offset, hook_engine::decode_status_name(status));
        }
        verdicts += line;
        for (const std::uint8_t byte : candidate) {
            std::snprintf(line, sizeof line, "%02x", byte);
            verdicts += line;
        }
        verdicts += '\n';
    }

    // The opcode bytes, then each ModRM form, then bytes enough for any immediate.
    void add_forms(const Bytes& head, bool all_forms = true) {
        static const Bytes forms[] = {
            {0xC1},                          // registers
            {0x44, 0x24, 0x08},              // [rsp + disp8], through SIB
            {0x44, 0x88, 0x08},              // [rax + rcx*4 + disp8]: VSIB forms use it too
            {0x05, 0x11, 0x22, 0x33, 0x44},  // [rip + disp32]
            {0x80, 0x01, 0x02, 0x03, 0x04},  // [rax + disp32]
        };
        static const Bytes immediates = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x99, 0x77, 0x66};
        for (std::size_t i = 0; i < (all_forms ? 5 : 3); ++i) {
            Bytes candidate = head;
            candidate.insert(candidate.end(), forms[i].begin(), forms[i].end());
            candidate.insert(candidate.end(), immediates.begin(), immediates.end());
            add(candidate);
        }
    }
};

void sweep_legacy(Sweep& sweep) {
    static const Bytes prefixes[] = {{}, {0x66}, {0xF2}, {0xF3}, {0x48}, {0x66, 0x48}, {0x67}};
    for (const Bytes& prefix : prefixes) {
        for (unsigned op = 0; op < 256; ++op) {
            for (const Bytes& escape : {Bytes{}, Bytes{0x0F}, Bytes{0x0F, 0x38}, Bytes{0x0F, 0x3A}}) {
                Bytes head = prefix;
                head.insert(head.end(), escape.begin(), escape.end());
                head.push_back(static_cast<std::uint8_t>(op));
                sweep.add_forms(head);
            }
        }
    }
}

void sweep_vex(Sweep& sweep) {
    for (unsigned map = 1; map <= 3; ++map) {
        for (unsigned pp = 0; pp < 4; ++pp) {
            for (unsigned l = 0; l < 2; ++l) {
                for (unsigned w = 0; w < 2; ++w) {
                    for (unsigned op = 0; op < 256; ++op) {
                        // vvvv 1111 (unused) for the forms that have no third operand.
                        sweep.add_forms({0xC4, static_cast<std::uint8_t>(0xE0 | map),
                                         static_cast<std::uint8_t>((w << 7) | 0x78 | (l << 2) | pp),
                                         static_cast<std::uint8_t>(op)});
                    }
                }
            }
        }
    }
}

void sweep_evex(Sweep& sweep) {
    for (unsigned map : {1u, 2u, 3u, 5u, 6u}) {
        for (unsigned pp = 0; pp < 4; ++pp) {
            for (unsigned w = 0; w < 2; ++w) {
                for (unsigned length = 0; length < 3; length += 2) {  // 128 and 512 bits
                    for (unsigned broadcast = 0; broadcast < 2; ++broadcast) {
                        for (unsigned op = 0; op < 256; ++op) {
                            // Opmask k1: gathers and scatters need one. The displacement paths
                            // are the legacy ones, so only the forms with a disp8 are swept.
                            sweep.add_forms({0x62, static_cast<std::uint8_t>(0xF0 | map),
                                             static_cast<std::uint8_t>((w << 7) | 0x7C | pp),
                                             static_cast<std::uint8_t>(0x09 | (length << 5) | (broadcast << 4)),
                                             static_cast<std::uint8_t>(op)},
                                            false);
                        }
                    }
                }
            }
        }
    }
}

bool write_file(const char* path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: decoder_opcode_sweep <code file> <verdict file>\n", stderr);
        return 2;
    }
    Sweep sweep;
    sweep_legacy(sweep);
    sweep_vex(sweep);
    sweep_evex(sweep);
    if (!write_file(argv[1], sweep.code.data(), sweep.code.size()) ||
        !write_file(argv[2], sweep.verdicts.data(), sweep.verdicts.size())) {
        std::fputs("decoder_opcode_sweep: cannot write its output\n", stderr);
        return 1;
    }
    return 0;
}
