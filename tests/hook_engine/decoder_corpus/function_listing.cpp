// Decodes every function of PE32+ images, as their exception tables (.pdata) bound them, and lists
// each instruction for a comparison with an independent disassembler.
//
// Usage: decoder_corpus_listing <output file> <image>...
// Output, one line each, numbers in hex:
//   P <image path>                       an image follows
//   E <reason>                           the image, or an entry of its exception table, is damaged
//   F <begin rva> <end rva>              a function; its instructions follow (none when empty)
//   I <rva> <length> <encoding> [R <target rva>] [D <displacement> <N>] [B <target rva>]
//                                        encoding l/v/e; R: the RIP-relative operand's address,
//                                        D: an EVEX disp8*N as the processor uses it, and N,
//                                        B: the relative branch's target
//   X <rva> <status name> <bytes>        decoding stopped in this function (up to 15 bytes)
//   U <begin rva> <end rva>              the function's bytes are not in the file
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hook_engine/src/instruction_decoder.hpp"
#include "tools/game_digests/pe_image.hpp"

namespace {

using hook_engine::DecodeStatus;
using hook_engine::Instruction;
using hook_engine::InstructionEncoding;

char encoding_letter(InstructionEncoding encoding) {
    switch (encoding) {
    case InstructionEncoding::legacy: return 'l';
    case InstructionEncoding::vex: return 'v';
    case InstructionEncoding::evex: return 'e';
    }
    return '?';
}

// Builds each line in memory: printf under Wine costs more than the decoding.
struct Line {
    std::string& text;

    Line& hex(std::uint32_t value) {
        char digits[8];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (count > 0) text.push_back(digits[--count]);
        return *this;
    }
    Line& put(const char* words) {
        text.append(words);
        return *this;
    }
    Line& put(char c) {
        text.push_back(c);
        return *this;
    }
};

// RVAs are 32-bit; a target is printed as the processor computes it, mod 2^32 only when the
// arithmetic leaves that range (which a real image never does).
std::uint32_t target_rva(std::uint32_t next_rva, std::int64_t displacement) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(next_rva) + displacement);
}

void list_function(std::string& text, const std::uint8_t* code, std::uint32_t begin, std::uint32_t size) {
    Line line{text};
    std::uint32_t offset = 0;
    while (offset < size) {
        Instruction ins;
        const DecodeStatus status = hook_engine::decode_instruction(code + offset, size - offset, ins);
        const std::uint32_t rva = begin + offset;
        if (status != DecodeStatus::decoded) {
            line.put("X ").hex(rva).put(' ').put(hook_engine::decode_status_name(status)).put(' ');
            for (std::uint32_t i = 0; i < hook_engine::max_instruction_length && offset + i < size; ++i) {
                line.put("0123456789abcdef"[code[offset + i] >> 4]).put("0123456789abcdef"[code[offset + i] & 15]);
            }
            line.put('\n');
            return;
        }
        const std::uint32_t next = rva + ins.length;
        line.put("I ").hex(rva).put(' ').hex(ins.length).put(' ').put(encoding_letter(ins.encoding));
        if (ins.rip_relative) {
            std::int32_t displacement = 0;
            std::memcpy(&displacement, code + offset + ins.displacement_offset, sizeof displacement);
            line.put(" R ").hex(target_rva(next, displacement));
        }
        if (ins.memory.compressed_displacement) {
            // The displacement as the processor uses it (EVEX disp8*N); N 0: not known.
            const std::int64_t value = ins.memory.displacement;
            line.put(" D ").put(value < 0 ? "-" : "").hex(static_cast<std::uint32_t>(value < 0 ? -value : value));
            line.put(' ').hex(ins.memory.displacement_scale);
        }
        if (ins.branch_size != 0) {
            std::int32_t displacement = 0;
            if (ins.branch_size == 1) {
                displacement = static_cast<std::int8_t>(code[offset + ins.branch_offset]);
            } else {
                std::memcpy(&displacement, code + offset + ins.branch_offset, sizeof displacement);
            }
            line.put(" B ").hex(target_rva(next, displacement));
        }
        line.put('\n');
        offset += ins.length;
    }
}

void list_image(std::FILE* out, const PeImage& image) {
    std::string text;
    Line line{text};
    const std::uint32_t count = image.runtimeFunctions.size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    for (std::uint32_t i = 0; i < count; ++i) {
        IMAGE_RUNTIME_FUNCTION_ENTRY entry{};
        std::uint32_t entry_offset = 0;
        const std::uint64_t entry_rva = image.runtimeFunctions.rva + std::uint64_t{i} * sizeof entry;
        if (entry_rva > 0xFFFFFFFFu ||
            !file_offset_of_range(image, static_cast<std::uint32_t>(entry_rva), sizeof entry, &entry_offset)) {
            line.put("E exception table outside the file\n");
            break;
        }
        std::memcpy(&entry, image.bytes.data() + entry_offset, sizeof entry);
        const std::uint32_t begin = entry.BeginAddress, end = entry.EndAddress;
        if (end < begin) {
            line.put("E function entry with its end before its start\n");
            continue;
        }
        // Toolchains leave empty entries (begin == end) for functions that were folded away.
        std::uint32_t code_offset = 0;
        if (end > begin && !file_offset_of_range(image, begin, end - begin, &code_offset)) {
            line.put("U ").hex(begin).put(' ').hex(end).put('\n');
            continue;
        }
        line.put("F ").hex(begin).put(' ').hex(end).put('\n');
        if (end > begin) list_function(text, image.bytes.data() + code_offset, begin, end - begin);
        if (text.size() > (1u << 20)) {
            std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: decoder_corpus_listing <output file> <image>...\n", stderr);
        return 2;
    }
    std::FILE* out = _wfopen(argv[1], L"wb");
    if (out == nullptr) {
        std::fputs("decoder_corpus_listing: cannot write the output file\n", stderr);
        return 2;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    for (int i = 2; i < argc; ++i) {
        std::fprintf(out, "P %ls\n", argv[i]);
        PeImage image;
        switch (load_pe_image(argv[i], image)) {
        case PeLoadResult::Loaded: list_image(out, image); break;
        case PeLoadResult::Unreadable: std::fprintf(out, "E unreadable\n"); break;
        case PeLoadResult::NotPe32Plus: std::fprintf(out, "E not a PE32+ image\n"); break;
        }
    }
    const bool written = std::fclose(out) == 0;
    return written ? 0 : 1;
}
