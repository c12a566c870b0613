// Prints the boundary's own layout constants as "key value" lines, in the keys check_layouts.sh
// derives from the MSVC-mode compiler's dumps.
#include <cstddef>
#include <cstdio>

#include "host/msvc_abi/loader_interface.hpp"
#include "host/msvc_abi/loader_table.hpp"
#include "host/msvc_abi/mod_object.hpp"
#include "host/msvc_abi/msvc_layouts.hpp"

// Each key and value is printed from the module's own constants and offsets, so that the output
// can be compared with what the MSVC-mode compiler's dumps give for the same keys.
int main() {
    using namespace msvc_abi;
    std::printf("CppUserModBase.sizeof %zu\n", kLoaderModBaseSize);
    std::printf("CppUserModBase.vftable %zu\n", offsetof(LoaderModBase, virtualTable));
    std::printf("CppUserModBase.GUITabs %zu\n", kGuiTabsOffset);
    // The names follow the base class's declaration order, so index i matches the i-th descriptor
    // string.
    const char* descriptors[5] = {"ModName", "ModVersion", "ModDescription", "ModAuthors", "ModIntendedSDKVersion"};
    for (size_t i = 0; i < 5; ++i) {
        // Offsets are derived as contiguous strings: with 32-byte strings, ModAuthors (i = 3) lies
        // 96 bytes past ModName.
        std::printf("CppUserModBase.%s %zu\n", descriptors[i], offsetof(LoaderModBase, descriptors) + i * sizeof(String<wchar_t>));
    }
    std::printf("wstring.sizeof %zu\nwstring.size %zu\nwstring.capacity %zu\n", sizeof(String<wchar_t>),
                offsetof(String<wchar_t>, size), offsetof(String<wchar_t>, capacity));
    std::printf("string.sizeof %zu\nstring.size %zu\nstring.capacity %zu\n", sizeof(String<char>),
                offsetof(String<char>, size), offsetof(String<char>, capacity));
    std::printf("string_view.sizeof %zu\nstring_view.data %zu\nstring_view.size %zu\n", sizeof(StringView<char>),
                offsetof(StringView<char>, data), offsetof(StringView<char>, size));
    std::printf("vector.sizeof %zu\n", sizeof(Vector));
    std::printf("Table.sizeof %zu\nTable.m_lua_instance %zu\nTable.m_has_userdata %zu\n", kLoaderTableSize,
                kLoaderTableLuaOffset, kLoaderTableHasUserdataOffset);
    std::printf("Function.sizeof %zu\nFunction.m_is_ready %zu\n", sizeof(NameConstructorFunction),
                offsetof(NameConstructorFunction, ready));
    // The layout the module gives its object under the pinned revision's loader.
    const GenerationEntry& pinned = *generation_entry(LoaderGeneration::G4b);
    // Maps each dump key to the callback the module expects in that slot, including pointer and
    // vector overloads with and without the name.
    const struct {
        const char* key;
        ModCallback callback;
    } slots[] = {
        {"~CppUserModBase", ModCallback::Destructor},
        {"on_update", ModCallback::OnUpdate},
        {"on_unreal_init", ModCallback::OnUnrealInit},
        {"on_ui_init", ModCallback::OnUiInit},
        {"on_program_start", ModCallback::OnProgramStart},
        {"on_lua_start.hook_lua", ModCallback::LuaStartPointer},
        {"on_lua_start.named.hook_lua", ModCallback::LuaStartNamedPointer},
        {"on_lua_start.hook_luas", ModCallback::LuaStartVector},
        {"on_lua_start.named.hook_luas", ModCallback::LuaStartNamedVector},
        {"on_lua_stop.hook_lua", ModCallback::LuaStopPointer},
        {"on_lua_stop.named.hook_lua", ModCallback::LuaStopNamedPointer},
        {"on_lua_stop.hook_luas", ModCallback::LuaStopVector},
        {"on_lua_stop.named.hook_luas", ModCallback::LuaStopNamedVector},
        {"on_dll_load", ModCallback::OnDllLoad},
        {"render_tab", ModCallback::RenderTab},
        {"on_cpp_mods_loaded", ModCallback::OnCppModsLoaded},
    };
    for (const auto& entry : slots) {
        size_t slot = 0;
        while (slot < pinned.slotCount && pinned.slots[slot] != entry.callback) ++slot;
        std::printf("slot.%s %zu\n", entry.key, slot);
    }
    // Printed so that a slot index equal to the count can be recognised as absent.
    std::printf("slot.count %zu\n", pinned.slotCount);
    return 0;
}
