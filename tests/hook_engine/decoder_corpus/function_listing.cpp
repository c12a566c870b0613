// Decodes every function of PE32+ images, as their exception tables (.pdata) bound them, and lists
// each instruction for a comparison with an independent disassembler.
//
// Usage: decoder_corpus_listing <output file> <image>...
// Output, one line each, numbers in hex:
//   P <image path>                       an image follows
//   E <reason>                           the image cannot be read
//   F <begin rva> <end rva>              a function; its instructions follow
//   I <rva> <length> <encoding> [R <target rva>] [B <target rva>]
//                                        encoding l/v/e; R: the RIP-relative operand's address,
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

// RVAs are 32-bit; targets are printed as the processor computes them, mod 2^32 only when the
// arithmetic leaves that range (which a real image never does).
std::uint32_t target_rva(std::uint32_t next_rva, std::int64_t displacement) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(next_rva) + displacement);
}

void list_function(std::FILE* out, const std::uint8_t* code, std::uint32_t begin, std::uint32_t size) {
    std::uint32_t offset = 0;
    while (offset < size) {
        Instruction ins;
        const DecodeStatus status = hook_engine::decode_instruction(code + offset, size - offset, ins);
        const std::uint32_t rva = begin + offset;
        if (status != DecodeStatus::decoded) {
            std::fprintf(out, "X %x %s ", rva, hook_engine::decode_status_name(status));
            for (std::uint32_t i = 0; i < hook_engine::max_instruction_length && offset + i < size; ++i) {
                std::fprintf(out, "%02x", code[offset + i]);
            }
            std::fputc('\n', out);
            return;
        }
        const std::uint32_t next = rva + ins.length;
        std::fprintf(out, "I %x %x %c", rva, ins.length, encoding_letter(ins.encoding));
        if (ins.rip_relative) {
            std::int32_t displacement = 0;
            std::memcpy(&displacement, code + offset + ins.displacement_offset, sizeof displacement);
            std::fprintf(out, " R %x", target_rva(next, displacement));
        }
        if (ins.branch_size != 0) {
            std::int32_t displacement = 0;
            if (ins.branch_size == 1) {
                displacement = static_cast<std::int8_t>(code[offset + ins.branch_offset]);
            } else {
                std::memcpy(&displacement, code + offset + ins.branch_offset, sizeof displacement);
            }
            std::fprintf(out, " B %x", target_rva(next, displacement));
        }
        std::fputc('\n', out);
        offset += ins.length;
    }
}

void list_image(std::FILE* out, const PeImage& image) {
    const std::uint32_t count = image.runtimeFunctions.size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    for (std::uint32_t i = 0; i < count; ++i) {
        IMAGE_RUNTIME_FUNCTION_ENTRY entry{};
        std::uint32_t entry_offset = 0;
        const std::uint64_t entry_rva = image.runtimeFunctions.rva + std::uint64_t{i} * sizeof entry;
        if (entry_rva > 0xFFFFFFFFu ||
            !file_offset_of_range(image, static_cast<std::uint32_t>(entry_rva), sizeof entry, &entry_offset)) {
            std::fprintf(out, "E exception table outside the file\n");
            return;
        }
        std::memcpy(&entry, image.bytes.data() + entry_offset, sizeof entry);
        if (entry.EndAddress <= entry.BeginAddress) {
            std::fprintf(out, "E function entry with its end before its start\n");
            continue;
        }
        const std::uint32_t size = entry.EndAddress - entry.BeginAddress;
        std::uint32_t code_offset = 0;
        if (!file_offset_of_range(image, entry.BeginAddress, size, &code_offset)) {
            std::fprintf(out, "U %lx %lx\n", static_cast<unsigned long>(entry.BeginAddress),
                         static_cast<unsigned long>(entry.EndAddress));
            continue;
        }
        std::fprintf(out, "F %lx %lx\n", static_cast<unsigned long>(entry.BeginAddress),
                     static_cast<unsigned long>(entry.EndAddress));
        list_function(out, image.bytes.data() + code_offset, entry.BeginAddress, size);
    }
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
