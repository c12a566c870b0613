/*
 * Decides whether the detour groups wanted by the selected options can be installed and records
 * the result in the readiness flags and lastMessage. refresh_readiness runs check_readiness
 * through call_guarded with its own try block, so a hardware fault or a C++ exception both end as
 * the inspection failure message and false. Installation is gated by activation_preflight, which
 * checks the command line and then walks the game image's PE headers through read_guarded. The
 * hook library is released once neither the grant nor the sell-quote target is held.
 */
#include "lua_bridge/readiness.hpp"

#include <windows.h>

#include <cstring>

#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"
#include "game/image_base.hpp"
#include "game/session_gate.hpp"
#include "hooks/hook_installation.hpp"
#include "hooks/hook_library_guard.hpp"
#include "module/bridge_state.hpp"

namespace {

constexpr uint16_t kDosSignature = 0x5A4D;
constexpr uint32_t kPeSignature = 0x00004550;
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kExecuteCharacteristic = 0x20000000;
constexpr int32_t kLargestHeaderOffset = 0x100000;
constexpr uint16_t kMostSections = 96;
constexpr uint32_t kLargestImage = 0x80000000u;
// Signature, file header and the PE32+ optional header up to its image size field and beyond.
constexpr size_t kNtHeadersBytes = 264;
constexpr size_t kSectionHeaderBytes = 40;

// Copies rather than casts, so any byte offset can be read whatever its alignment; callers keep
// offset plus sizeof(T) inside their buffer.
template <class T>
T read_at(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

bool any_category_selected() {
    for (const uint8_t selected : bridgeState.categorySelected) {
        if (selected) return true;
    }
    return false;
}

// Reports through a reference because it runs behind a void* callback that cannot return a value.
void check_readiness(bool& result) {
    const bool purchaseWanted = any_category_selected();
    const bool salesWanted = bridgeState.salesSelected != 0;
    if (!purchaseWanted && !salesWanted) {
        bridgeState.purchaseHooksReady = 0;
        bridgeState.salesHooksReady = 0;
    } else {
        bool purchaseReady = false;
        bool salesReady = false;
        // A group whose flag is already set is not installed again, but it still counts as ready
        // only while the preflight passes on this call.
        if (activation_preflight()) {
            if (purchaseWanted) purchaseReady = bridgeState.purchaseHooksReady || install_purchase_hooks();
            if (salesWanted) salesReady = bridgeState.salesHooksReady || install_sales_hooks();
        }
        // Overwritten either way: a failed gate clears flags set before, though the detours stay.
        bridgeState.purchaseHooksReady = purchaseReady;
        bridgeState.salesHooksReady = salesReady;
    }
    // Runs on every check, so a library initialized by an install that then held no target is
    // released here.
    if (!bridgeState.grantTarget && !bridgeState.sellQuoteTarget && bridgeState.hookLibraryReady) {
        hook_library_uninitialize();
        bridgeState.hookLibraryReady = 0;
    }
    const bool purchaseReady = bridgeState.purchaseHooksReady;
    const bool salesReady = bridgeState.salesHooksReady;
    if (!purchaseWanted && !salesWanted) {
        lastMessage = "Support is idle. No Vaviviz option is selected.";
        result = true;
        return;
    }
    // When only one of two wanted groups is ready, or none is, no branch matches and lastMessage
    // keeps whatever it held before, such as the preflight's refusal.
    if (purchaseReady && salesReady) {
        lastMessage = "Native graded purchases and fair buyback prices are ready.";
    } else if (purchaseReady && !salesWanted) {
        lastMessage = "Native stock and graded purchases are ready.";
    } else if (salesReady && !purchaseWanted) {
        lastMessage = "Native fair buyback prices are ready.";
    }
    result = purchaseReady || salesReady;
}

// Both fields stay false unless the body reaches its store, so a fault partway leaves them as
// refresh_readiness set them.
struct ReadinessCheck {
    volatile bool result;
    volatile bool threw;
};

// Catches C++ exceptions inside the guarded call and marks them in threw, leaving call_guarded to
// report only faults.
TVQ_NOINLINE void run_readiness_check(void* context) {
    auto* check = static_cast<ReadinessCheck*>(context);
    try {
        bool result = false;
        check_readiness(result);
        check->result = result;
    } catch (...) {
        check->threw = true;
    }
}

}  // namespace

bool image_has_executable_code(uintptr_t base) {
    uint8_t dos[64];
    // The DOS header's first 64 bytes; offset 0x3C holds the NT headers' offset read next.
    if (!read_guarded(base, dos, sizeof dos) || read_at<uint16_t>(dos, 0) != kDosSignature) return false;
    const auto headerOffset = read_at<int32_t>(dos, 0x3C);
    // A negative or very large offset is refused before it is added to base.
    if (headerOffset < 1 || headerOffset > kLargestHeaderOffset) return false;
    const uintptr_t ntHeaders = base + static_cast<uint32_t>(headerOffset);
    uint8_t nt[kNtHeadersBytes];
    if (!read_guarded(ntHeaders, nt, sizeof nt)) return false;
    const auto sectionCount = read_at<uint16_t>(nt, 6);
    const auto optionalHeaderSize = read_at<uint16_t>(nt, 20);
    // The optional header begins 24 bytes in, after the 4-byte signature and 20-byte file header.
    const auto imageSize = read_at<uint32_t>(nt, 24 + 56);
    if (read_at<uint32_t>(nt, 0) != kPeSignature || read_at<uint16_t>(nt, 4) != kMachineX64 ||
        read_at<uint16_t>(nt, 24) != kPe32PlusMagic || sectionCount > kMostSections || imageSize > kLargestImage) {
        return false;
    }
    if (sectionCount == 0) return false;
    // The section table follows the optional header at the size the file header declares, not a
    // fixed size.
    const uintptr_t sections = ntHeaders + 24 + optionalHeaderSize;
    bool executableSeen = false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint8_t section[kSectionHeaderBytes];
        if (!read_guarded(sections + i * kSectionHeaderBytes, section, sizeof section)) return false;
        if ((read_at<uint32_t>(section, 36) & kExecuteCharacteristic) == 0) continue;
        const uint64_t virtualSize = read_at<uint32_t>(section, 8);
        const uint64_t virtualAddress = read_at<uint32_t>(section, 12);
        // The sum is 64-bit, so two large 32-bit fields cannot wrap; with imageSize 0x1000,
        // address 0x800 and size 0x900 the end 0x1100 fails.
        if (virtualSize == 0 || virtualAddress + virtualSize > imageSize) return false;
        executableSeen = true;
    }
    return executableSeen;
}

// Sets lastMessage only for the command-line refusal; an unsound image returns false and leaves
// the message as it was.
bool activation_preflight() {
    if (!command_line_disables_battleye(GetCommandLineW())) {
        lastMessage = "Start local singleplayer with BattlEye disabled.";
        return false;
    }
    return image_has_executable_code(game_image_base());
}

bool refresh_readiness() {
    ReadinessCheck check{false, false};
    // A false call_guarded means a fault in the check, threw an exception; either way the flags
    // may already be partly written.
    if (!call_guarded(&run_readiness_check, &check) || check.threw) {
        lastMessage = "Native Vaviviz signature inspection failed.";
        return false;
    }
    return check.result;
}
