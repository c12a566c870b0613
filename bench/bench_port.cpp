// Benchmark of game_port's find (not a test): the code sections of every 64-bit PE DLL in a folder
// (Wine's own) laid into one executable of at least 150 MB, ten real functions learned from it, and
// found in a second executable that lays the same DLLs in the opposite order; timed against one
// memchr pass over the same bytes in memory, in the same run. Each file is read once.
//
//   bench_port <dll folder> <work folder>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/composed_code_image.hpp"
#include "tools/game_port/code_image.hpp"
#include "tools/game_port/range_finder.hpp"
#include "tools/game_port/range_signature.hpp"
#include "tools/tool_arguments.hpp"
#include "tools/tool_files.hpp"

namespace {

// 150 MiB (150 × 2^20 = 157,286,400 bytes); run lays extra byte-reversed copies until the composed
// code reaches at least this size.
constexpr uint64_t kSmallestImage = 150ull << 20;
// Functions shorter than this are not sampled.
constexpr uint32_t kSmallestFunction = 256;
// Functions longer than this are not sampled.
constexpr uint32_t kLargestFunction = 16384;
// At most this many ranges are timed in the end, picked from the samples that occur once.
constexpr size_t kRanges = 10;
// Number of evenly spread functions tried with learn_range before the uniqueness check.
constexpr size_t kCandidateFunctions = 60;
// Both the find and the memchr pass run this many times and the fastest time of each is kept.
constexpr int kRounds = 3;

// Seconds from the performance counter; only differences between two calls are meaningful.
double now_seconds() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// Creates or truncates the file and writes everything in one call; false when the file cannot be
// opened or fewer bytes than asked were written.
bool write_file(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    CloseHandle(file);
    return ok;
}

// Sorting the names makes the piece order, and so both composed images, the same from run to run.
// Files that cannot be read whole (limit 2^31−1 bytes) or that read_code_piece rejects are
// skipped, and *dlls counts only the accepted ones.
std::vector<ComposedPiece> read_pieces(const std::wstring& folder, size_t* dlls) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do names.push_back(found.cFileName);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    std::vector<ComposedPiece> pieces;
    *dlls = 0;
    for (const std::wstring& name : names) {
        std::vector<uint8_t> bytes;
        ComposedPiece piece;
        if (read_whole_file(folder + L"\\" + name, (1ull << 31) - 1, &bytes) != FileRead::read ||
            !read_code_piece(bytes, &piece)) {
            continue;
        }
        ++*dlls;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Total raw size of the code sections, the byte count both timed passes cover and the rates are
// computed from.
uint64_t code_bytes(const CodeImage& image) {
    uint64_t total = 0;
    for (const PeSection* s : image.codeSections) total += s->dataSize;
    return total;
}

// Real functions of the first copy, spread over it, whose code occurs once in the image. The
// composed image does not carry the DLLs' data, so references cannot tell copies apart the way a
// relink would: the copies are recognised with every reference made to disagree.
std::vector<RangeSignature> unique_functions(const CodeImage& image, uint32_t firstCopyEnd) {
    // Only functions of 256 to 16384 bytes that end inside the first, forward-laid copy are
    // candidates.
    std::vector<FunctionExtent> eligible;
    for (const FunctionExtent& f : image.functions) {
        const uint32_t size = f.end - f.begin;
        if (size >= kSmallestFunction && size <= kLargestFunction && f.end <= firstCopyEnd) eligible.push_back(f);
    }
    std::vector<RangeSignature> learned;
    size_t undecodable = 0;
    for (size_t i = 0; i < kCandidateFunctions && !eligible.empty(); ++i) {
        // Takes the midpoint of each of 60 equal slices: with 600 eligible functions, i = 0 picks
        // index 600/120 = 5, i = 1 picks 15, and i = 59 picks 595.
        const FunctionExtent& f = eligible[(2 * i + 1) * eligible.size() / (2 * kCandidateFunctions)];
        RangeSignature signature;
        // A non-empty string from learn_range or an undecodable code part both count the sample as
        // undecodable.
        if (learn_range(image, RangeRequest{uint32_t(learned.size()), f.begin, f.end - f.begin}, &signature).empty() &&
            !signature.code.undecodable) {
            learned.push_back(std::move(signature));
        } else {
            ++undecodable;
        }
    }
    std::printf("%zu functions sampled: %zu undecodable\n", kCandidateFunctions, undecodable);
    // The copy is searched instead of learned, so the signatures handed back keep their real
    // referents.
    std::vector<RangeSignature> codeOnly = learned;
    for (RangeSignature& s : codeOnly) {
        for (std::vector<uint8_t>& referent : s.referents) referent.assign(kReferentBytes + 1, 0xFF);
    }
    const std::vector<RangeOutcome> outcomes = find_ranges(image, codeOnly);
    std::vector<size_t> unique;
    for (size_t i = 0; i < learned.size(); ++i) {
        // A sample is unique when the code-only search finds it exactly and at the address it was
        // learned from; any other outcome means its bytes occur elsewhere too.
        if (outcomes[i].verdict == Verdict::exact && outcomes[i].rva == learned[i].rva) unique.push_back(i);
    }
    std::printf("%zu of %zu decodable samples occur once\n", unique.size(), learned.size());
    std::vector<RangeSignature> chosen;
    for (size_t k = 0; k < kRanges && k < unique.size(); ++k) {
        // Spreads the picks over the unique samples: with 25 unique, k = 0..9 takes positions 0,
        // 2, 5, 7, 10, 12, 15, 17, 20, 22; with fewer than 10, every one is taken.
        chosen.push_back(learned[unique[k * unique.size() / std::min(kRanges, unique.size())]]);
        // Renumbered 0, 1, 2… in chosen order, so signature i pairs with outcome i in run.
        chosen.back().index = uint32_t(k);
    }
    return chosen;
}

// args[1] is the DLL folder and args[2] the work folder. Returns 2 on setup failure, 1 when a
// range is not found exactly where expected, and 0 otherwise.
int run(const std::vector<std::wstring>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_port <dll folder> <work folder>\n");
        return 2;
    }
    size_t dlls = 0;
    const std::vector<ComposedPiece> pieces = read_pieces(args[1], &dlls);
    uint64_t once = 0;
    for (const ComposedPiece& p : pieces) once += p.code.size();
    if (once == 0) {
        std::fprintf(stderr, "bench_port: no 64-bit PE DLL in the folder\n");
        return 2;
    }
    // Extra copies needed so that (mirrored + 1) × once ≥ 150 MiB. With once = 60,000,000 bytes,
    // ceil(157,286,400 / 60,000,000) = 3, so 2 mirrored copies are laid. Once the set alone is at
    // least 150 MiB the result is 0.
    const unsigned mirrored = unsigned((kSmallestImage + once - 1) / once - 1);
    std::printf("%zu DLLs, %.1f MB of code in one pass", dlls, once / 1e6);
    if (mirrored > 0) {
        std::printf("; smaller than 150 MB, so the set is laid %u more time(s) byte-reversed (the same bytes to "
                    "search through, no function repeated)", mirrored);
    }
    std::printf("\n");

    // Identity order for the learned image; reversed below for the relinked one.
    std::vector<size_t> order(pieces.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::wstring learnedPath = args[2] + L"\\port_bench_learned.exe";
    const std::wstring relinkedPath = args[2] + L"\\port_bench_relinked.exe";
    std::vector<uint32_t> learnedRvas, relinkedRvas;
    {
        // The block scope releases both composed byte buffers once they are written, before the
        // images are loaded back.
        ComposedImage a = compose_code_image(pieces, order, mirrored);
        std::reverse(order.begin(), order.end());
        ComposedImage b = compose_code_image(pieces, order, mirrored);
        if (!write_file(learnedPath, a.bytes) || !write_file(relinkedPath, b.bytes)) {
            std::fprintf(stderr, "bench_port: cannot write the images in the work folder\n");
            return 2;
        }
        // pieceRvas are indexed by piece, not by position in the order, so the two lists compare
        // piece by piece.
        learnedRvas = a.pieceRvas;
        relinkedRvas = b.pieceRvas;
    }

    CodeImage learnedImage;
    std::string problem = load_code_image(learnedPath, &learnedImage);
    if (!problem.empty()) {
        std::fprintf(stderr, "bench_port: %s\n", problem.c_str());
        return 2;
    }
    const std::vector<RangeSignature> signatures =
        unique_functions(learnedImage, uint32_t(0x1000 + once));
    // Drops the learned image so that both large images are not held at the same time.
    learnedImage = CodeImage{};

    // Only reading and parsing the relinked image is timed; it is the one searched.
    const double loadStart = now_seconds();
    CodeImage image;
    problem = load_code_image(relinkedPath, &image);
    const double loadSeconds = now_seconds() - loadStart;
    if (!problem.empty()) {
        std::fprintf(stderr, "bench_port: %s\n", problem.c_str());
        return 2;
    }
    const uint64_t searched = code_bytes(image);
    std::printf("image %.1f MB (%.1f MB of code), read once in %.2f s; %zu ranges of real functions\n",
                image.pe.bytes.size() / 1e6, searched / 1e6, loadSeconds, signatures.size());

    // The rarest byte: memchr runs the whole way, restarting after each of its few occurrences.
    std::vector<uint64_t> counts(256, 0);
    for (const PeSection* s : image.codeSections) {
        const uint8_t* data = image.pe.bytes.data() + s->fileOffset;
        for (uint32_t i = 0; i < s->dataSize; ++i) ++counts[data[i]];
    }
    // Ties go to the lowest byte value.
    const int rarest = int(std::min_element(counts.begin(), counts.end()) - counts.begin());

    double bestFind = 1e300, bestScan = 1e300;
    std::vector<RangeOutcome> outcomes;
    uint64_t occurrences = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each round times find_ranges and then the memchr pass, so the two see similar machine
        // conditions; the best of the rounds is kept for each.
        double start = now_seconds();
        outcomes = find_ranges(image, signatures);
        bestFind = std::min(bestFind, now_seconds() - start);
        start = now_seconds();
        occurrences = 0;
        for (const PeSection* s : image.codeSections) {
            const uint8_t* at = image.pe.bytes.data() + s->fileOffset;
            const uint8_t* end = at + s->dataSize;
            while (at < end) {
                const void* hit = std::memchr(at, rarest, size_t(end - at));
                if (hit == nullptr) break;
                ++occurrences;
                // Restarts one byte past each hit; the count only keeps the loop from being
                // optimised away and is printed.
                at = static_cast<const uint8_t*>(hit) + 1;
            }
        }
        bestScan = std::min(bestScan, now_seconds() - start);
    }

    size_t exactRight = 0;
    for (size_t i = 0; i < signatures.size(); ++i) {
        size_t piece = 0;
        // Finds the piece with the highest learned start at or below the signature's address. The
        // learned image lays piece 0 first, at the lowest RVA, so the starting choice is always
        // valid.
        for (size_t p = 0; p < learnedRvas.size(); ++p) {
            if (learnedRvas[p] <= signatures[i].rva && learnedRvas[p] >= learnedRvas[piece]) piece = p;
        }
        // The offset inside the piece is kept across the relink: a piece at 0x5000 learned and
        // 0x2000 relinked moves a function at 0x6200 to 0x3200.
        const uint32_t expected = relinkedRvas[piece] + (signatures[i].rva - learnedRvas[piece]);
        const bool right = outcomes[i].verdict == Verdict::exact && outcomes[i].rva == expected;
        exactRight += right ? 1 : 0;
        // Indexed by the numeric value of Verdict, so the strings must stay in the enum's order.
        static const char* const verdicts[] = {"exact", "accepted", "changed", "ambiguous", "missing", "undecodable"};
        std::printf("  range %u: %u bytes at 0x%08X moved to 0x%08X: %s at 0x%08X%s %s\n", unsigned(i),
                    unsigned(signatures[i].size), unsigned(signatures[i].rva), unsigned(expected),
                    verdicts[int(outcomes[i].verdict)], unsigned(outcomes[i].rva), right ? "" : " (WRONG)",
                    outcomes[i].difference.c_str());
    }
    // Rates in MB (10^6 bytes) per second over the searched code bytes, using each pass's best
    // time.
    const double findRate = searched / 1e6 / bestFind;
    const double scanRate = searched / 1e6 / bestScan;
    std::printf("find of %zu ranges: %.0f MB/s (%.3f s); memchr pass (byte 0x%02X, %llu occurrences): %.0f MB/s "
                "(%.3f s); find takes %.2fx the memchr pass (goal: at most 5x); %zu of %zu exact at their new place\n",
                signatures.size(), findRate, bestFind, rarest, static_cast<unsigned long long>(occurrences), scanRate,
                bestScan, bestFind / bestScan, exactRight, signatures.size());
    // The speed goal is only printed; the exit status reflects correctness alone.
    return exactRight == signatures.size() ? 0 : 1;
}

}  // namespace

// tool_arguments supplies the arguments; when it yields none, the program exits with 2.
int main() {
    const std::optional<std::vector<std::wstring>> arguments = tool_arguments();
    if (!arguments) return 2;
    return run(*arguments);
}
