// The loader's side of a C++ mod: find main.dll under Mods, call its exports and callbacks.
#include <windows.h>

#include "standin/ue4ss/loaded_mod_calls.hpp"
#include "standin/ue4ss/standin.hpp"

namespace standin {

bool load_cpp_mod_file(const std::wstring& dllPath, LoadedCppMod& out, DWORD* error) {
    out = {};
    HMODULE module = LoadLibraryW(dllPath.c_str());
    if (!module) {
        if (error) *error = GetLastError();
        return false;
    }
    auto startMod = reinterpret_cast<StartModFunction>(GetProcAddress(module, "start_mod"));
    auto uninstallMod = reinterpret_cast<UninstallModFunction>(GetProcAddress(module, "uninstall_mod"));
    if (!startMod || !uninstallMod) {
        if (error) *error = GetLastError();
        FreeLibrary(module);
        return false;
    }
    out.module = module;
    out.startMod = startMod;
    out.uninstallMod = uninstallMod;
    return true;
}

bool load_cpp_mod(const std::wstring& modsDirectory, const std::wstring& folder, LoadedCppMod& out,
                  DWORD* error) {
    return load_cpp_mod_file(modsDirectory + L"\\" + folder + L"\\dlls\\main.dll", out, error);
}

void start_cpp_mod(LoadedCppMod& mod) { mod.mod = mod.startMod(); }

void fire_unreal_init(LoadedCppMod& mod) {
    if (mod.mod) call_on_unreal_init(mod.mod);
}

void fire_lua_start(LoadedCppMod& mod, std::wstring_view modName, RC::LuaMadeSimple::Lua& main,
                    RC::LuaMadeSimple::Lua& async, RC::LuaMadeSimple::Lua& hook,
                    RC::LuaMadeSimple::Lua* extra) {
    if (mod.mod) call_on_lua_start(mod.mod, modName, main, async, hook, extra);
}

void uninstall_cpp_mod(LoadedCppMod& mod) {
    mod.uninstallMod(mod.mod);
    mod.mod = nullptr;
}

std::wstring mod_descriptor(const LoadedCppMod& mod, int index) { return read_descriptor(mod.mod, index); }

void unload_cpp_mod(LoadedCppMod& mod) {
    if (mod.module) FreeLibrary(mod.module);
    mod = {};
}

}  // namespace standin
