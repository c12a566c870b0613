#include "hooks/purchase_detours.hpp"

#include <cstring>

#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"
#include "game/session_gate.hpp"
#include "host/unreal.hpp"
#include "hooks/purchase_clock.hpp"
#include "hooks/purchase_scope.hpp"
#include "module/bridge_state.hpp"
#include "module/native_log.hpp"

namespace {

constexpr char kPurchaseRejected[] =
    "managed purchase rejected before funds or stock changes: missing, invalid or nested grade scope";

// The item description the game hands its grant function.
constexpr size_t kDescriptionBytes = 24;
constexpr size_t kDescriptionQuantityOffset = 8;
constexpr size_t kDescriptionGradeOffset = 20;
constexpr size_t kGrantedFlagOffset = 32;
constexpr size_t kEmptyGrantResultBytes = 35;
// Room for the whole grant result the game may read back, not only the bytes the empty one clears.
constexpr size_t kStandInGrantResultBytes = 256;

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

void close_purchase_call(void*) {
    PurchaseScope& scope = current_purchase_scope();
    scope.active = 0;
    scope.inCall = 0;
    --purchase_nesting();
}

// False when the purchase must not reach the game.
bool run_scope_check(bool local, uint8_t mask, const PurchaseCall& call, uint64_t now) {
    if (mask == 0) {
        pass_purchase_on(call);
        return true;
    }
    PurchaseScope& scope = current_purchase_scope();
    NameKey templateName = 0;
    if (!local || !read_guarded_large(reinterpret_cast<uintptr_t>(call.templateId), &templateName, sizeof templateName) ||
        purchase_nesting() != 0 || !scope.active || scope.token == 0 ||
        scope.character != reinterpret_cast<uint64_t>(call.character) || scope.templateName != templateName ||
        static_cast<uint32_t>(scope.grade) > 5 || !grade_allowed(mask, scope.grade) || call.quantity < 1 ||
        call.quantity > kLargestPurchaseQuantity || !purchase_scope_is_fresh(scope, now)) {
        return false;
    }
    purchase_nesting() = 1;
    scope.inCall = 1;
    scope.paidQuantity = call.quantity;
    scope.gradedQuantity = 0;
    // Once the game has taken payment only its own path can give back what it did not hand out,
    // so its call always runs to the end.
    PurchaseCall running = call;
    call_with_cleanup(&run_purchase, &close_purchase_call, &running);
    return true;
}

// ---- Item grant ----------------------------------------------------------------------------

struct GrantCall {
    void* result;
    void* context;
    void* recipient;
    void* description;
    uint8_t kind;
    void* extra;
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

// The game reads a grant's outcome through the pointer the grant returns. When the game's own
// buffer cannot take the empty result, this one, zeroed on every use, stands in for it: the game
// still sees nothing granted and undoes that part of the purchase through its own path.
void* empty_grant_result(void* result) {
    static constexpr uint8_t kZeros[kEmptyGrantResultBytes] = {};
    if (write_guarded(reinterpret_cast<uintptr_t>(result), kZeros, sizeof kZeros)) return result;
    alignas(16) static thread_local uint8_t standIn[kStandInGrantResultBytes];
    std::memset(standIn, 0, sizeof standIn);
    return standIn;
}

}  // namespace

void managed_purchase_detour(void* character, void* vendor, const uint64_t* templateId, int32_t quantity) {
    const PurchaseCall call{character, vendor, templateId, quantity};
    NameKey templateName = 0;
    if (!read_guarded(reinterpret_cast<uintptr_t>(templateId), &templateName, sizeof templateName)) return;
    // The catalog belongs to the game thread. Off it a graded template cannot be told from any
    // other, so no purchase goes through there.
    if (!RC::Unreal::IsGameThreadInitialized() || !RC::Unreal::IsInGameThreadRaw()) {
        log_line(kPurchaseRejected);
        return;
    }
    const auto entry = bridgeState.exchangeCatalog.find(templateName);
    if (entry == bridgeState.exchangeCatalog.end()) {
        pass_purchase_on(call);
        return;
    }
    const uint8_t mask = entry->second;
    int gate = kLocalAuthorityRefused;
    if (bridgeState.gameReady) gate = check_local_authority(static_cast<RC::Unreal::UObject*>(character));
    if (gate == kNotLocalSoloPlayer) {
        pass_purchase_on(call);
        return;
    }
    const uint64_t now = purchase_clock_now();
    if (!run_scope_check(gate == kLocalAuthorityAllowed, mask, call, now)) log_line(kPurchaseRejected);
}

void* item_grant_detour(void* result, void* context, void* recipient, void* description, uint8_t kind, void* extra) {
    GrantCall call{result, context, recipient, description, kind, extra, 0, nullptr};
    if (purchase_nesting() != 1) return pass_grant_on(call);

    PurchaseScope& scope = current_purchase_scope();
    uint8_t bytes[kDescriptionBytes] = {};
    const bool read = read_guarded_large(reinterpret_cast<uintptr_t>(description), bytes, sizeof bytes);
    NameKey templateName = 0;
    int32_t quantity = 0;
    int32_t grade = 0;
    std::memcpy(&templateName, bytes, sizeof templateName);
    std::memcpy(&quantity, bytes + kDescriptionQuantityOffset, sizeof quantity);
    std::memcpy(&grade, bytes + kDescriptionGradeOffset, sizeof grade);

    // Only a shop grant of the bought template to the buyer is part of the purchase. Whatever else
    // the game grants meanwhile (a gift, an item for someone else) stays as the game makes it.
    const bool partOfPurchase = read && scope.active && scope.inCall && scope.token != 0 &&
                                scope.character == reinterpret_cast<uint64_t>(recipient) &&
                                scope.templateName == templateName && kind == kPurchaseGrantKind;
    if (!partOfPurchase) return pass_grant_on(call);

    // Every stack of the purchase gets the scope's grade, up to the units paid for. A stack that
    // cannot have it is not handed out, so the game refunds it instead of granting it ungraded.
    const bool gradable = static_cast<uint32_t>(scope.grade) <= 5 && static_cast<uint32_t>(grade) <= 5 &&
                          quantity >= 1 && quantity <= kLargestPurchaseQuantity &&
                          int64_t{scope.gradedQuantity} + quantity <= int64_t{scope.paidQuantity};
    if (!gradable) return empty_grant_result(result);
    call.keptGrade = grade;
    const int32_t scopeGrade = scope.grade;
    if (!write_guarded(reinterpret_cast<uintptr_t>(description) + kDescriptionGradeOffset, &scopeGrade,
                       sizeof scopeGrade)) {
        return empty_grant_result(result);
    }
    call_with_cleanup(&run_grant, &restore_description_grade, &call);
    uint8_t grantedFlag = 0;
    if (call.returned != nullptr &&
        read_guarded_large(reinterpret_cast<uintptr_t>(call.returned) + kGrantedFlagOffset, &grantedFlag, 1) &&
        grantedFlag != 0) {
        scope.granted = 1;
        scope.gradedQuantity += quantity;
    }
    return call.returned;
}
