#include "game/net_role.hpp"
#include "game/session_gate.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <cwctype>
#include <new>
#include <string>
#include <string_view>

#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"
#include "game/reflection_layout.hpp"

using namespace RC::Unreal;

namespace {

struct BattlEyeSwitches {
    bool requested = false;
    bool refused = false;
};

// The argument, each unit passed through towlower, begins with `lowered` (which is lower case).
// Compared in place: the gate runs on every quote, and a copy per argument costs an allocation.
bool lowered_starts_with(std::wstring_view argument, std::wstring_view lowered) {
    if (argument.size() < lowered.size()) return false;
    for (size_t i = 0; i < lowered.size(); ++i) {
        if (static_cast<wchar_t>(std::towlower(argument[i])) != lowered[i]) return false;
    }
    return true;
}

void classify_argument(std::wstring_view argument, BattlEyeSwitches& switches) {
    if (argument.size() == 9 && lowered_starts_with(argument, L"-battleye")) {
        switches.requested = true;
    } else if (argument.size() >= 10 && lowered_starts_with(argument, L"-battleye=")) {
        switches.requested = true;
    }
    if (argument.size() == 11 && lowered_starts_with(argument, L"-nobattleye")) switches.refused = true;
}

}  // namespace

bool command_line_disables_battleye(const wchar_t* commandLine) {
    if (!commandLine || !*commandLine) return false;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments) return false;
    BattlEyeSwitches switches;
    for (int i = 1; i < count; ++i) classify_argument(arguments[i], switches);
    LocalFree(arguments);
    return switches.refused && !switches.requested;
}

// The verdict as first made is kept with a copy of the text it was made on: the gate runs on every
// quote, and splitting a command line allocates and parses it whole. A line that no longer reads the
// same, unit for unit, is judged afresh.
bool process_command_line_disables_battleye() {
    struct Judged {
        std::wstring text;
        bool disables;
    };
    static const Judged first = [] {
        const wchar_t* line = GetCommandLineW();
        return Judged{line ? line : L"", command_line_disables_battleye(line)};
    }();
    const wchar_t* line = GetCommandLineW();
    if (line && first.text == line) return first.disables;
    return command_line_disables_battleye(line);
}

namespace {

constexpr wchar_t kCharacterClass[] = L"/Script/DuneSandbox.DunePlayerCharacter";
constexpr wchar_t kControllerClass[] = L"/Script/DuneSandbox.DunePlayerController";
constexpr wchar_t kIsLocalPlayerController[] = L"/Script/Engine.Controller:IsLocalPlayerController";
constexpr wchar_t kIsSoloPlay[] = L"/Script/DuneSandbox.GUIBlueprintLibrary:IsSoloPlay";
constexpr wchar_t kGuiLibraryDefault[] = L"/Script/DuneSandbox.Default__GUIBlueprintLibrary";
constexpr wchar_t kGetConsoleVariableInt[] = L"/Script/Engine.KismetSystemLibrary:GetConsoleVariableIntValue";
constexpr wchar_t kSystemLibraryDefault[] = L"/Script/Engine.Default__KismetSystemLibrary";
constexpr wchar_t kBattlEyeVariable[] = L"BattlEye.Enabled";

// A pointer-size property value of an object, read through the guard.
bool read_object_property(UObject* object, const wchar_t* name, void* out, size_t size) {
    void* value = object->GetValuePtrByPropertyNameInChain(name);
    return value && read_guarded(reinterpret_cast<uintptr_t>(value), out, size);
}

// One byte as a boolean: 0 false, 1 true, anything else is not an answer.
int boolean_verdict(uint8_t value) {
    if (value == 0) return kNotLocalSoloPlayer;
    if (value == 1) return kLocalAuthorityAllowed;
    return kLocalAuthorityRefused;
}

int ask_is_local_player_controller(UObject* controller) {
    auto* function = reinterpret_cast<UFunction*>(find_object_by_path(kIsLocalPlayerController));
    const ParameterLayout shape[] = {{L"ReturnValue", 0, 1}};
    if (!has_parameter_layout(function, 1, 1, 1, shape, 1)) return kLocalAuthorityRefused;
    uint8_t block[1] = {0};
    controller->ProcessEvent(function, block);
    return boolean_verdict(block[0]);
}

int ask_is_solo_play(UObject* character) {
    auto* function = reinterpret_cast<UFunction*>(find_object_by_path(kIsSoloPlay));
    UObject* library = find_object_by_path(kGuiLibraryDefault);
    if (!function || !library) return kLocalAuthorityRefused;
    const ParameterLayout shape[] = {{L"WorldContextObject", 0, 8}, {L"ReturnValue", 8, 1}};
    if (!has_parameter_layout(function, 2, 9, 16, shape, 2)) return kLocalAuthorityRefused;
    alignas(8) uint8_t block[16] = {};
    std::memcpy(block, &character, sizeof character);
    library->ProcessEvent(function, block);
    return boolean_verdict(block[8]);
}

struct ConsoleVariableCall {
    UObject* library;
    UFunction* function;
    alignas(8) uint8_t block[24];
};

TVQ_NOINLINE void call_console_variable_function(void* context) {
    auto* call = static_cast<ConsoleVariableCall*>(context);
    call->library->ProcessEvent(call->function, call->block);
}

// Runs also when the game's call ends by an exception, so the engine string is never leaked.
void release_variable_name(void* context) {
    auto* call = static_cast<ConsoleVariableCall*>(context);
    std::launder(reinterpret_cast<FString*>(call->block))->~FString();
}

int ask_battleye_variable() {
    auto* function = reinterpret_cast<UFunction*>(find_object_by_path(kGetConsoleVariableInt));
    UObject* library = find_object_by_path(kSystemLibraryDefault);
    if (!function || !library) return kLocalAuthorityRefused;
    const ParameterLayout shape[] = {{L"VariableName", 0, 16}, {L"ReturnValue", 16, 4}};
    if (!has_parameter_layout(function, 2, 20, 24, shape, 2)) return kLocalAuthorityRefused;
    ConsoleVariableCall call{library, function, {}};
    new (call.block) FString(kBattlEyeVariable);
    const int32_t unanswered = -1;
    std::memcpy(call.block + 16, &unanswered, sizeof unanswered);
    call_with_cleanup(&call_console_variable_function, &release_variable_name, &call);
    int32_t value = 0;
    std::memcpy(&value, call.block + 16, sizeof value);
    return value == 0 ? kLocalAuthorityAllowed : kLocalAuthorityRefused;
}

int evaluate_local_authority(UObject* character) {
    UClass* characterClass = find_class_by_path(kCharacterClass);
    UClass* controllerClass = find_class_by_path(kControllerClass);
    if (!is_object_header_readable(reinterpret_cast<uintptr_t>(character)) || !is_live_object(character, characterClass)) {
        return kLocalAuthorityRefused;
    }

    UObject* controller = nullptr;
    if (!read_object_property(character, L"Controller", &controller, sizeof controller)) return kLocalAuthorityRefused;
    if (!is_pointer_aligned(reinterpret_cast<uintptr_t>(controller)) ||
        !is_object_header_readable(reinterpret_cast<uintptr_t>(controller)) || !is_live_object(controller, controllerClass)) {
        return kLocalAuthorityRefused;
    }
    UObject* pawn = nullptr;
    if (!read_object_property(controller, L"Pawn", &pawn, sizeof pawn) || pawn != character) {
        return kLocalAuthorityRefused;
    }
    uint8_t characterRole = 0;
    uint8_t controllerRole = 0;
    if (!read_object_property(character, L"Role", &characterRole, 1) ||
        !read_object_property(controller, L"Role", &controllerRole, 1)) {
        return kLocalAuthorityRefused;
    }

    // "Not ours" is answered before anything about roles or BattlEye is judged.
    const int isLocal = ask_is_local_player_controller(controller);
    if (isLocal != kLocalAuthorityAllowed) return isLocal;
    const int isSolo = ask_is_solo_play(character);
    if (isSolo != kLocalAuthorityAllowed) return isSolo;

    if (characterRole != ROLE_Authority || controllerRole != ROLE_Authority) return kLocalAuthorityRefused;
    if (!process_command_line_disables_battleye()) return kLocalAuthorityRefused;
    return ask_battleye_variable();
}

struct AuthorityCheck {
    UObject* character;
    volatile int verdict;
};

TVQ_NOINLINE void run_authority_check(void* context) {
    auto* check = static_cast<AuthorityCheck*>(context);
    check->verdict = evaluate_local_authority(check->character);
}

}  // namespace

// Any exception in the evaluation (a fault, the loader's or the game's own, an allocation
// failure) refuses: the callers are detours and Lua functions that must go on.
int check_local_authority(UObject* character) {
    AuthorityCheck check{character, kLocalAuthorityRefused};
    if (!call_catching_all(&run_authority_check, &check)) return kLocalAuthorityRefused;
    return check.verdict;
}
