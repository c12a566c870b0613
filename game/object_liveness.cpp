#include "game/object_liveness.hpp"

#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"

namespace {

using namespace RC::Unreal;

constexpr auto kNotLiveFlags =
    static_cast<EObjectFlags>(RF_ClassDefaultObject | RF_BeginDestroyed | RF_FinishDestroyed);

struct LivenessTest {
    UObject* object;
    UClass* objectClass;
    volatile bool live;
};

TVQ_NOINLINE void test_liveness(void* context) {
    auto* test = static_cast<LivenessTest*>(context);
    test->live = UObjectGlobals::IsValidObjectForFindXOf(test->object) && test->object->IsA(test->objectClass) &&
                 !test->object->HasAnyFlags(kNotLiveFlags);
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
