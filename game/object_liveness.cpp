#include "game/object_liveness.hpp"

#include "game/exception_guard.hpp"
#include "game/object_flags.hpp"
#include "game/guarded_memory.hpp"

namespace {

using namespace RC::Unreal;

constexpr auto kBeingDestroyedFlags = static_cast<EObjectFlags>(RF_BeginDestroyed | RF_FinishDestroyed);

struct LivenessTest {
    UObject* object;
    UClass* objectClass;
    volatile bool live;
};

TVQ_NOINLINE void test_liveness(void* context) {
    auto* test = static_cast<LivenessTest*>(context);
    // The requested class is a game class, never the class of classes, so the loader's "not a
    // class" part of a valid find result holds for anything that passes IsA.
    test->live = is_registered_object(test->object) && is_valid_object_for_find(test->object, nullptr) &&
                 test->object->IsA(test->objectClass) && !has_any_flags(test->object, kBeingDestroyedFlags);
}

}  // namespace

bool is_object_header_readable(uintptr_t object) {
    constexpr size_t kObjectHeaderBytes = 48;
    return is_readable_range(object, kObjectHeaderBytes);
}

bool is_live_object(UObject* object, UClass* objectClass) {
    if (!object || !objectClass) return false;
    LivenessTest test{object, objectClass, false};
    if (!call_guarded(&test_liveness, &test)) return false;
    return test.live;
}

UObject* find_object_by_path(const wchar_t* path) {
    return UObjectGlobals::FindObject(nullptr, nullptr, path, false, nullptr);
}

UClass* find_class_by_path(const wchar_t* path) { return reinterpret_cast<UClass*>(find_object_by_path(path)); }
