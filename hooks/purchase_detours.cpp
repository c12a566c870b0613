/*
 * Detours the game's purchase entry and item grant so that a template listed in the exchange
 * catalog is bought only inside a purchase scope armed for the same character, template and an
 * allowed grade. Unlisted templates, and characters the gate reports as not the local solo player,
 * go straight to the trampoline. Listed ones must pass run_scope_check, which marks this thread's
 * purchase as running and clears the mark in close_purchase_call however the game's call ends.
 * While that mark is set, item_grant_detour gives a matching shop grant the scope's grade,
 * restores the description afterwards and records whether the game granted.
 */
#include "hooks/purchase_detours.hpp"

#include <cstring>

#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"
#include "game/session_gate.hpp"
#include "host/unreal.hpp"
#include "hooks/purchase_clock.hpp"
#include "hooks/purchase_scope.hpp"
#include "module/bridge_state.hpp"
#include "module/calls_in_flight.hpp"
#include "module/native_log.hpp"

namespace {

constexpr char kPurchaseRejected[] =
    "managed purchase rejected before funds or stock changes: missing, invalid or nested grade scope";

// The item description the game hands its grant function.
constexpr size_t kDescriptionBytes = 24;
// The template key sits at byte 0 of the description, the quantity at 8 and the grade at 20, all
// inside the 24 bytes read at once.
constexpr size_t kDescriptionQuantityOffset = 8;
constexpr size_t kDescriptionGradeOffset = 20;
// Byte of the grant's returned object that is read to set the scope's granted flag, and the size
// of the zeroed result written when a grant is refused.
constexpr size_t kGrantedFlagOffset = 32;
constexpr size_t kEmptyGrantResultBytes = 35;

// With beginTick 1000 and the 2000 ms lifetime, now 3000 is fresh but 3001 and 999 are not; the
// first comparison keeps the unsigned subtraction from wrapping.
bool scope_is_fresh(const PurchaseScope& scope, uint64_t now) {
    return now >= scope.beginTick && now - scope.beginTick <= kPurchaseScopeLifetimeMs;
}

// One mask bit per grade from 0 to 5, so mask 0b000101 allows grades 0 and 2. The unsigned cast
// turns a negative grade into a huge value, which fails the range test before any shift.
bool grade_allowed(uint8_t mask, int32_t grade) {
    return static_cast<uint32_t>(grade) <= 5 && (mask & (1u << grade)) != 0;
}

// ---- Managed purchase ----------------------------------------------------------------------

struct PurchaseCall {
    void* character;
    void* vendor;
    const uint64_t* templateId;
    int32_t quantity;
};

void pass_purchase_on(const PurchaseCall& call) {
    reinterpret_cast<PurchaseEntryFunction>(bridgeState.purchaseEntryTrampoline)(call.character, call.vendor,
                                                                                 call.templateId, call.quantity);
}

TVQ_NOINLINE void run_purchase(void* context) { pass_purchase_on(*static_cast<PurchaseCall*>(context)); }

// call_with_cleanup runs this however the purchase ends; it disarms the scope so no later purchase
// can reuse it, and it undoes the nesting set in run_scope_check.
void close_purchase_call(void*) {
    PurchaseScope& scope = current_purchase_scope();
    scope.active = 0;
    scope.inCall = 0;
    --purchase_nesting();
}

struct GuardedPurchase {
    PurchaseCall call;
    volatile bool completed;
};

// The grant detour abandons the purchase with the private exception when it cannot even write an
// empty grant; that exception ends here, every other one goes on to the game's own handlers.
TVQ_NOINLINE void run_purchase_catching_abandon(void* context) {
    auto* purchase = static_cast<GuardedPurchase*>(context);
    purchase->completed = call_catching_code(&run_purchase, &purchase->call, kAbandonPurchaseExceptionCode);
}

// False when the purchase must not reach the game.
bool run_scope_check(bool local, uint8_t mask, const PurchaseCall& call, uint64_t now) {
    // A listed template whose mask allows no grade is bought exactly as the game would buy it.
    if (mask == 0) {
        pass_purchase_on(call);
        return true;
    }
    PurchaseScope& scope = current_purchase_scope();
    NameKey templateName = 0;
    // Any one of these refuses the purchase: not the local authority, an unreadable template id, a
    // purchase already running on this thread, no armed scope or token, another character or
    // template, a grade outside 0 to 5 or absent from the mask, a quantity outside 1 to
    // kLargestPurchaseQuantity, or a stale scope.
    if (!local || !read_guarded_large(reinterpret_cast<uintptr_t>(call.templateId), &templateName, sizeof templateName) ||
        purchase_nesting() != 0 || !scope.active || scope.token == 0 ||
        scope.character != reinterpret_cast<uint64_t>(call.character) || scope.templateName != templateName ||
        static_cast<uint32_t>(scope.grade) > 5 || !grade_allowed(mask, scope.grade) || call.quantity < 1 ||
        call.quantity > kLargestPurchaseQuantity || !scope_is_fresh(scope, now)) {
        return false;
    }
    // Set before the game is entered, so that item_grant_detour, called from inside the purchase,
    // recognizes its grants.
    purchase_nesting() = 1;
    scope.inCall = 1;
    GuardedPurchase purchase{call, false};
    call_with_cleanup(&run_purchase_catching_abandon, &close_purchase_call, &purchase);
    // False only when the abandon exception cut the purchase short, so the caller logs it.
    return purchase.completed;
}

// ---- Item grant ----------------------------------------------------------------------------

struct GrantCall {
    void* result;
    void* context;
    void* recipient;
    void* description;
    uint8_t kind;
    void* extra;
    // keptGrade holds the description's grade from before the overwrite; returned receives the
    // game's result.
    int32_t keptGrade;
    void* returned;
};

void* pass_grant_on(const GrantCall& call) {
    return reinterpret_cast<ItemGrantFunction>(bridgeState.grantTrampoline)(call.result, call.context, call.recipient,
                                                                           call.description, call.kind, call.extra);
}

TVQ_NOINLINE void run_grant(void* context) {
    auto* call = static_cast<GrantCall*>(context);
    call->returned = pass_grant_on(*call);
}

// Puts the description's own grade back, also when the game's grant ends by an exception.
void restore_description_grade(void* context) {
    auto* call = static_cast<GrantCall*>(context);
    write_guarded(reinterpret_cast<uintptr_t>(call->description) + kDescriptionGradeOffset, &call->keptGrade,
                  sizeof call->keptGrade);
}

// Answers a grant without calling the game by writing 35 zero bytes, so the byte at offset 32
// reads zero. If even that write fails, the private exception abandons the whole purchase.
void* empty_grant_result(void* result) {
    static constexpr uint8_t kZeros[kEmptyGrantResultBytes] = {};
    if (!write_guarded(reinterpret_cast<uintptr_t>(result), kZeros, sizeof kZeros)) {
        raise_software_exception(kAbandonPurchaseExceptionCode);
    }
    return result;
}

}  // namespace

void managed_purchase_detour(void* character, void* vendor, const uint64_t* templateId, int32_t quantity) {
    const ModuleCall inside;
    const PurchaseCall call{character, vendor, templateId, quantity};
    NameKey templateName = 0;
    // An unreadable template id ends the call without the game being reached at all.
    if (!read_guarded(reinterpret_cast<uintptr_t>(templateId), &templateName, sizeof templateName)) return;
    const auto entry = bridgeState.exchangeCatalog.find(templateName);
    if (entry == bridgeState.exchangeCatalog.end()) {
        pass_purchase_on(call);
        return;
    }
    const uint8_t mask = entry->second;
    // Authority is checked only on the game thread once the game is ready. Elsewhere the gate
    // stays refused, which run_scope_check turns into a rejection whenever the mask is nonzero.
    int gate = kLocalAuthorityRefused;
    if (bridgeState.gameReady && RC::Unreal::IsGameThreadInitialized() && RC::Unreal::IsInGameThreadRaw()) {
        gate = check_local_authority(static_cast<RC::Unreal::UObject*>(character));
    }
    if (gate == kNotLocalSoloPlayer) {
        pass_purchase_on(call);
        return;
    }
    const uint64_t now = purchase_clock_now();
    if (!run_scope_check(gate == kLocalAuthorityAllowed, mask, call, now)) log_line(kPurchaseRejected);
}

void* item_grant_detour(void* result, void* context, void* recipient, void* description, uint8_t kind, void* extra) {
    const ModuleCall inside;
    GrantCall call{result, context, recipient, description, kind, extra, 0, nullptr};
    // Outside a managed purchase call on this thread, grants reach the game untouched.
    if (purchase_nesting() != 1) return pass_grant_on(call);

    PurchaseScope& scope = current_purchase_scope();
    const uint64_t now = purchase_clock_now();
    uint8_t bytes[kDescriptionBytes] = {};
    // If the read fails, the zeroed buffer leaves template, quantity and grade at 0 and read stays
    // false, so only the fallback branch below can match.
    const bool read = read_guarded_large(reinterpret_cast<uintptr_t>(description), bytes, sizeof bytes);
    NameKey templateName = 0;
    int32_t quantity = 0;
    int32_t grade = 0;
    std::memcpy(&templateName, bytes, sizeof templateName);
    std::memcpy(&quantity, bytes + kDescriptionQuantityOffset, sizeof quantity);
    std::memcpy(&grade, bytes + kDescriptionGradeOffset, sizeof grade);

    const bool sameRecipient = scope.character == reinterpret_cast<uint64_t>(recipient);
    if (read && scope.active && scope.token != 0 && sameRecipient && scope.templateName == templateName &&
        kind == kPurchaseGrantKind && static_cast<uint32_t>(scope.grade) <= 5 && static_cast<uint32_t>(grade) <= 5 &&
        quantity >= 1 && quantity <= kLargestPurchaseQuantity && (scope.inCall || scope_is_fresh(scope, now))) {
        call.keptGrade = grade;
        // Disarmed before the game runs, so a second grant in the same purchase fails both
        // branches and reaches the game unchanged.
        scope.active = 0;
        const int32_t scopeGrade = scope.grade;
        if (!write_guarded(reinterpret_cast<uintptr_t>(description) + kDescriptionGradeOffset, &scopeGrade,
                           sizeof scopeGrade)) {
            // When the grade cannot be written, the game is not called and the buyer gets an empty
            // result instead of an ungraded item.
            return empty_grant_result(result);
        }
        call_with_cleanup(&run_grant, &restore_description_grade, &call);
        uint8_t grantedFlag = 0;
        // lua_end_purchase reports this value: true only for a non-null result whose byte at
        // offset 32 is nonzero.
        scope.granted = call.returned != nullptr &&
                        read_guarded_large(reinterpret_cast<uintptr_t>(call.returned) + kGrantedFlagOffset,
                                           &grantedFlag, 1) &&
                        grantedFlag != 0;
        return call.returned;
    }
    // A shop grant to the buyer during the call that failed the checks above, such as one for
    // another template or with an out-of-range quantity, disarms the scope and gets an empty
    // result.
    if (scope.inCall && scope.active && sameRecipient && kind == kPurchaseGrantKind) {
        scope.active = 0;
        return empty_grant_result(result);
    }
    return pass_grant_on(call);
}
