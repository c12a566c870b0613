/*
 * Finds each learned range in another build's code sections in two passes. The first pass builds
 * one search pattern per signature from a window of bytes that survive a relink, searches every
 * code section for all patterns in one scan, and accepts a place only if its kept bytes match and
 * it normalizes to the learned code. When several places match, the referents of their set-aside
 * fields choose between them. Ranges still missing get a second pass anchored on their leading
 * instructions only, where the candidate sharing the most leading items wins. The outcomes vector
 * is index-aligned with the signatures, and a range with no usable anchor stays missing.
 */
#include "tools/game_port/range_finder.hpp"

#include <algorithm>
#include <set>

#include "game/game_build.hpp"
#include "hook_engine/src/instruction_decoder.hpp"
#include "tools/game_port/byte_search.hpp"

namespace {

// Longest pattern searched for; an anchor is shorter only when the range has no run of this many
// kept bytes.
constexpr uint32_t kAnchorLength = 32;
// With kLeadingBytes, this bounds the leading part: leading_end stops after 8 instructions or once
// 48 bytes are covered. The check runs before each instruction is taken, so the last instruction
// may cross the 48-byte mark.
constexpr size_t kLeadingInstructions = 8;
constexpr uint32_t kLeadingBytes = 48;

// The window [offset, offset + length) of the learned bytes used as a search pattern; length 0
// means there is no kept byte to search for.
struct Anchor {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Counts the distinct byte values in the window with a 256-entry seen table; for example, `00 00
// ff` gives 2.
size_t distinct_bytes(const uint8_t* bytes, uint32_t length) {
    bool seen[256] = {};
    size_t count = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (!seen[bytes[i]]) ++count;
        seen[bytes[i]] = true;
    }
    return count;
}

// The window of kept bytes within [0, limit) to search for: as long as possible up to
// kAnchorLength, and among windows that long the one with the most distinct bytes.
Anchor choose_anchor(const RangeSignature& s, const std::vector<uint8_t>& kept, uint32_t limit) {
    // The kept mask is indexed only below the range's size.
    limit = std::min(limit, s.size);
    uint32_t longest = 0;
    // First pass: finds the longest run of kept bytes, where each byte that is not kept resets the
    // run to 0.
    for (uint32_t i = 0, run = 0; i < limit; ++i) {
        run = kept[i] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    Anchor best;
    best.length = std::min(longest, kAnchorLength);
    if (best.length == 0) return best;
    size_t bestDistinct = 0;
    // Second pass: wherever a run reaches the chosen length, the window ends at i. A run of 40
    // with length 32 gives start 8 at i = 39. Only a strictly larger count replaces the best, so
    // on ties the earliest window wins.
    for (uint32_t i = 0, run = 0; i < limit; ++i) {
        run = kept[i] ? run + 1 : 0;
        if (run < best.length) continue;
        const uint32_t start = i + 1 - best.length;
        const size_t distinct = distinct_bytes(s.code.bytes.data() + start, best.length);
        if (distinct > bestDistinct) {
            bestDistinct = distinct;
            best.offset = start;
        }
    }
    return best;
}

// Starts of the places where each anchor occurs in the code sections, as RVAs of the range start.
std::vector<std::vector<uint32_t>> anchor_places(const CodeImage& image, const std::vector<SearchPattern>& patterns,
                                                 const std::vector<Anchor>& anchors) {
    std::vector<std::vector<uint32_t>> places(patterns.size());
    for (const PeSection* section : image.codeSections) {
        std::vector<std::vector<size_t>> hits;
        // hits[p] holds offsets into the section's file data where pattern p starts.
        find_patterns(image.pe.bytes.data() + section->fileOffset, section->dataSize, patterns, &hits);
        for (size_t p = 0; p < patterns.size(); ++p) {
            for (const size_t hit : hits[p]) {
                // A hit closer to the section start than the anchor's offset would put the range
                // start before the section, so it is dropped.
                if (hit < anchors[p].offset) continue;
                // For example, an anchor at offset 8 found at 0x120 in a section at RVA 0x1000
                // gives a range start of 0x1118.
                places[p].push_back(static_cast<uint32_t>(section->virtualAddress + hit - anchors[p].offset));
            }
        }
    }
    return places;
}

// Compares only the kept bytes, a cheap filter run before the full normalization; `kept` must have
// an entry for each of the s.size bytes.
bool kept_bytes_equal(const uint8_t* code, const RangeSignature& s, const std::vector<uint8_t>& kept) {
    for (uint32_t i = 0; i < s.size; ++i) {
        if (kept[i] && code[i] != s.code.bytes[i]) return false;
    }
    return true;
}

// Fields are paired with s.referents by index. The pairing holds because callers pass only code
// that same_normalized_code found equal, so the fields agree in offset and kind.
bool references_agree(const CodeImage& image, const RangeSignature& s, const NormalizedCode& found) {
    for (size_t i = 0; i < found.fields.size(); ++i) {
        if (!referents_agree(found.fields[i], s.referents[i], referent_of(image, found.fields[i]))) return false;
    }
    return true;
}

// A place must lie in one code section for the whole size, match the kept bytes and normalize to
// the learned code. A single match is exact, several matches are narrowed by their references, and
// no match leaves the default verdict, missing.
RangeOutcome exact_outcome(const CodeImage& image, const RangeSignature& s, const std::vector<uint32_t>& places,
                           const std::vector<uint8_t>& kept) {
    std::vector<uint32_t> matches;
    std::vector<NormalizedCode> codes;
    for (const uint32_t place : places) {
        if (code_section_holding(image, place, s.size) == nullptr) continue;
        const uint8_t* code = bytes_at(image, place, s.size);
        if (code == nullptr || !kept_bytes_equal(code, s, kept)) continue;
        NormalizedCode found = normalize_code(code, place, s.size);
        if (!same_normalized_code(found, s.code)) continue;
        matches.push_back(place);
        codes.push_back(std::move(found));
    }
    RangeOutcome outcome;
    if (matches.empty()) return outcome;
    if (matches.size() > 1) {
        // Copies of the same code: only the references can tell them apart.
        std::vector<uint32_t> agreeing;
        for (size_t m = 0; m < matches.size(); ++m) {
            if (references_agree(image, s, codes[m])) agreeing.push_back(matches[m]);
        }
        if (agreeing.size() != 1) {
            outcome.verdict = Verdict::ambiguous;
            // When no copy's references agree, every code match is listed; otherwise only the
            // copies that agree are listed.
            outcome.candidates = agreeing.size() > 1 ? agreeing : matches;
            return outcome;
        }
        matches = agreeing;
    }
    outcome.verdict = Verdict::exact;
    outcome.rva = matches.front();
    outcome.size = s.size;
    return outcome;
}

// How far the range's leading instructions reach: where the changed search anchors. They end at
// the first instruction after which control never falls through (padding may follow it).
uint32_t leading_end(const RangeSignature& s, size_t* items) {
    uint32_t end = 0;
    *items = 0;
    for (const CodeItem& item : s.code.items) {
        if (*items == kLeadingInstructions || (end >= kLeadingBytes && *items > 0)) break;
        // A table or a cut tail ends the leading part.
        if (item.kind != ItemKind::instruction) break;
        end = item.offset + item.length;
        ++*items;
        hook_engine::Instruction in;
        // An instruction that cannot be decoded, a return, an indirect jump or a 4-byte relative
        // jump ends the leading part, but that instruction is still counted, because `end` and
        // `*items` have already advanced.
        if (hook_engine::decode_instruction(s.code.bytes.data() + item.offset, item.length, in) !=
                hook_engine::DecodeStatus::decoded ||
            in.kind == hook_engine::InstructionKind::return_from_call ||
            in.kind == hook_engine::InstructionKind::indirect_jump ||
            (in.kind == hook_engine::InstructionKind::jump_relative && in.branch_size == 4)) {
            break;
        }
    }
    return end;
}

// A function entry from the table is measured by its own extent, capped at kMaxHashedRangeSize;
// any other place uses the learned size. Both are capped by the readable bytes, and a place
// outside the code sections gets 0, which the caller skips.
uint32_t candidate_size(const CodeImage& image, const RangeSignature& s, uint32_t place) {
    uint32_t size = s.size;
    if (const FunctionExtent* f = function_beginning_at(image, place)) size = std::min(f->end - f->begin, kMaxHashedRangeSize);
    const uint32_t readable = code_section_holding(image, place, 1) != nullptr ? readable_bytes_from(image, place) : 0;
    return std::min(size, readable);
}

RangeOutcome changed_outcome(const CodeImage& image, const RangeSignature& s, const std::vector<uint32_t>& places,
                             size_t leadingItems) {
    struct Candidate {
        uint32_t place;
        size_t common;
        bool entry;
        NormalizedCode code;
    };
    std::vector<Candidate> candidates;
    for (const uint32_t place : places) {
        const uint32_t size = candidate_size(image, s, place);
        const uint8_t* code = size == 0 ? nullptr : bytes_at(image, place, size);
        if (code == nullptr) continue;
        NormalizedCode found = normalize_code(code, place, size);
        // For example, with 8 leading items a 5-item function whose 5 items all match still
        // passes, since the minimum is 5.
        const size_t common = common_leading_items(s.code, found);
        // The leading instructions must all be there, unless the candidate is a whole function
        // that ends sooner and matches as far as it goes.
        if (common < std::min(leadingItems, found.items.size())) continue;
        candidates.push_back(Candidate{place, common, function_beginning_at(image, place) != nullptr, std::move(found)});
    }
    // A function the table names is preferred over a place inside other code; leaf functions have
    // no entry, so places elsewhere count when no entry fits.
    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.entry; })) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return !c.entry; }),
                         candidates.end());
    }
    RangeOutcome outcome;
    if (candidates.empty()) return outcome;
    // The candidate sharing the most leading items wins. If several share that count, the outcome
    // is ambiguous and lists them all.
    size_t most = 0;
    for (const Candidate& c : candidates) most = std::max(most, c.common);
    std::vector<const Candidate*> best;
    for (const Candidate& c : candidates) {
        if (c.common == most) best.push_back(&c);
    }
    if (best.size() > 1) {
        outcome.verdict = Verdict::ambiguous;
        for (const Candidate* c : best) outcome.candidates.push_back(c->place);
        return outcome;
    }
    outcome.verdict = Verdict::changed;
    outcome.rva = best.front()->place;
    // The size is the candidate's own normalized size, which may differ from the learned size.
    outcome.size = best.front()->code.size;
    outcome.difference = first_difference_text(s.code, best.front()->code);
    return outcome;
}

// Sorts the places and drops duplicates, so each place is examined once and candidates are
// reported in ascending RVA order.
void unique_sorted(std::vector<uint32_t>& places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
}

}  // namespace

std::vector<RangeOutcome> find_ranges(const CodeImage& image, const std::vector<RangeSignature>& signatures) {
    std::vector<RangeOutcome> outcomes(signatures.size());
    std::vector<std::vector<uint8_t>> kept(signatures.size());
    std::vector<size_t> searched;
    std::vector<SearchPattern> patterns;
    std::vector<Anchor> anchors;
    for (size_t i = 0; i < signatures.size(); ++i) {
        const RangeSignature& s = signatures[i];
        // An undecodable signature is reported as such and never searched.
        if (s.code.undecodable) {
            outcomes[i].verdict = Verdict::undecodable;
            outcomes[i].undecodableOffset = s.code.undecodableOffset;
            continue;
        }
        kept[i] = kept_byte_mask(s.code);
        const Anchor anchor = choose_anchor(s, kept[i], s.size);
        // With no kept byte there is nothing to search for, and the outcome stays missing.
        if (anchor.length == 0) continue;
        // searched, anchors and patterns stay aligned: entry p of each belongs to signature
        // searched[p].
        searched.push_back(i);
        anchors.push_back(anchor);
        patterns.push_back(SearchPattern{std::vector<uint8_t>(s.code.bytes.begin() + anchor.offset,
                                                              s.code.bytes.begin() + anchor.offset + anchor.length)});
    }
    std::vector<std::vector<uint32_t>> places = anchor_places(image, patterns, anchors);
    std::vector<size_t> notFound;
    for (size_t p = 0; p < searched.size(); ++p) {
        const size_t i = searched[p];
        unique_sorted(places[p]);
        outcomes[i] = exact_outcome(image, signatures[i], places[p], kept[i]);
        // Only missing ranges go on to the second pass; ambiguous ones keep their verdict.
        if (outcomes[i].verdict == Verdict::missing) notFound.push_back(i);
    }
    if (notFound.empty()) return outcomes;

    // Second pass, only for ranges not found whole: their leading instructions.
    patterns.clear();
    anchors.clear();
    std::vector<size_t> leading;
    std::vector<size_t> leadingItems;
    for (const size_t i : notFound) {
        size_t items = 0;
        const uint32_t end = leading_end(signatures[i], &items);
        // The anchor is chosen only within the leading part, so changes later in the function do
        // not affect the search.
        const Anchor anchor = choose_anchor(signatures[i], kept[i], end);
        if (anchor.length == 0) continue;
        leading.push_back(i);
        leadingItems.push_back(items);
        anchors.push_back(anchor);
        patterns.push_back(SearchPattern{std::vector<uint8_t>(signatures[i].code.bytes.begin() + anchor.offset,
                                                              signatures[i].code.bytes.begin() + anchor.offset + anchor.length)});
    }
    places = anchor_places(image, patterns, anchors);
    for (size_t p = 0; p < leading.size(); ++p) {
        unique_sorted(places[p]);
        outcomes[leading[p]] = changed_outcome(image, signatures[leading[p]], places[p], leadingItems[p]);
    }
    return outcomes;
}
