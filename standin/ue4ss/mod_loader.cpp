// The loader's side of a C++ mod: find main.dll under Mods, call its exports and callbacks, on
// the loader's own threads, and reload it.
#include <windows.h>

#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include "standin/ue4ss/game_thread_work.hpp"
#include "standin/ue4ss/loaded_mod_calls.hpp"
#include "standin/ue4ss/standin.hpp"

namespace standin {

// start_on_loader_thread allocates the job on the heap. The worker writes finished and failure
// under change_and_notify, and wait_for_loader_job reads them and deletes the job, so each job
// must be waited for once and not touched afterwards.
struct LoaderJob {
    std::function<void()> work;
    bool finished = false;
    std::exception_ptr failure;
};

namespace {

// One of the loader's threads: it takes jobs in order and lives as long as the process.
class WorkerThread {
public:
    // The thread is detached. The constructor waits until run() has published the thread id, so
    // id() is nonzero once construction returns.
    WorkerThread() {
        std::thread([this] { run(); }).detach();
        wait_serving_game_work([this] { return m_id != 0; });
    }

    DWORD id() const { return m_id; }

    void post(LoaderJob* job) {
        change_and_notify([&] { m_jobs.push_back(job); });
    }

private:
    // Jobs run one at a time, in the order they were posted.
    void run() {
        change_and_notify([this] { m_id = GetCurrentThreadId(); });
        for (;;) {
            LoaderJob* job = nullptr;
            wait_serving_game_work([&] {
                if (m_jobs.empty()) return false;
                job = m_jobs.front();
                m_jobs.pop_front();
                return true;
            });
            std::exception_ptr failure;
            try {
                job->work();
            } catch (...) {
                // Handed to whoever waits for the job, so a failing callback is seen.
                failure = std::current_exception();
            }
            // Publishing the result through change_and_notify is what wakes a caller blocked in
            // wait_for_loader_job.
            change_and_notify([&] {
                job->failure = failure;
                job->finished = true;
            });
        }
    }

    DWORD m_id = 0;
    std::deque<LoaderJob*> m_jobs;
};

// Control passes through all three declarations on the first call, so that call starts all three
// threads whatever thread it asks for.
WorkerThread& worker(LoaderThread thread) {
    // Never destroyed: they run until the process ends.
    static WorkerThread& injection = *new WorkerThread;
    static WorkerThread& init = *new WorkerThread;
    static WorkerThread& update = *new WorkerThread;
    switch (thread) {
        case LoaderThread::Injection: return injection;
        case LoaderThread::Init: return init;
        // Update, and any value not listed, falls through to the update thread.
        case LoaderThread::Update: break;
    }
    return update;
}

}  // namespace

DWORD loader_thread_id(LoaderThread thread) { return worker(thread).id(); }

LoaderJob* start_on_loader_thread(LoaderThread thread, std::function<void()> work) {
    auto* job = new LoaderJob{std::move(work), false, nullptr};
    worker(thread).post(job);
    return job;
}

// Only polls. The job stays alive, and the caller still has to wait for it.
bool loader_job_finished(LoaderJob* job) {
    bool finished = false;
    change_and_notify([&] { finished = job->finished; });
    return finished;
}

// Deletes the job and then rethrows the callback's exception on the waiting thread. The pointer is
// dangling once this returns.
void wait_for_loader_job(LoaderJob* job) {
    wait_serving_game_work([job] { return job->finished; });
    const std::exception_ptr failure = job->failure;
    delete job;
    if (failure) std::rethrow_exception(failure);
}

void run_on_loader_thread(LoaderThread thread, std::function<void()> work) {
    wait_for_loader_job(start_on_loader_thread(thread, std::move(work)));
}

// out is reset first, so a failure leaves it empty. Both exports are required: if either is
// missing the library is freed, and GetProcAddress's error is reported when error is non-null.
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
    // For folder "Foo" the path is modsDirectory + "\Foo\dlls\main.dll".
    return load_cpp_mod_file(modsDirectory + L"\\" + folder + L"\\dlls\\main.dll", out, error);
}

// start_mod may return null, and every fire_ function then skips the mod.
void start_cpp_mod(LoadedCppMod& mod) { mod.mod = mod.startMod(); }

void fire_unreal_init(LoadedCppMod& mod) {
    if (mod.mod) call_plain_callback(mod.mod, BaseVirtual::OnUnrealInit);
}

void fire_ui_init(LoadedCppMod& mod) {
    if (mod.mod) call_plain_callback(mod.mod, BaseVirtual::OnUiInit);
}

void fire_program_start(LoadedCppMod& mod) {
    if (mod.mod) call_plain_callback(mod.mod, BaseVirtual::OnProgramStart);
}

void fire_cpp_mods_loaded(LoadedCppMod& mod) {
    if (mod.mod) call_plain_callback(mod.mod, BaseVirtual::OnCppModsLoaded);
}

void fire_lua_event(LoadedCppMod& mod, std::wstring_view cppModName, LuaEvent event, const LuaModStates& states) {
    // A C++ mod that start_mod did not start gets no callbacks.
    if (!mod.mod) return;
    // The unnamed overloads fire only for the Lua mod that shares the C++ mod's name, and the
    // named overloads fire for every Lua mod. C++ mod "A" with Lua mod "A" gets unnamed then named
    // calls; with Lua mod "B" it gets named calls only.
    if (cppModName == states.name) call_lua_event(mod.mod, event, false, states);
    call_lua_event(mod.mod, event, true, states);
}

namespace {
// Only the named overloads are called, with the optional single hook state wrapped as a vector of
// zero or one entries.
void fire_named(LoadedCppMod& mod, LuaEvent event, std::wstring_view modName, RC::LuaMadeSimple::Lua& lua,
                RC::LuaMadeSimple::Lua& mainLua, RC::LuaMadeSimple::Lua& asyncLua, RC::LuaMadeSimple::Lua* hookLua) {
    if (!mod.mod) return;
    std::vector<RC::LuaMadeSimple::Lua*> hookLuas;
    if (hookLua) hookLuas.push_back(hookLua);
    call_lua_event(mod.mod, event, true, {modName, lua, mainLua, asyncLua, hookLuas});
}
}  // namespace

void fire_lua_start(LoadedCppMod& mod, std::wstring_view modName, RC::LuaMadeSimple::Lua& lua,
                    RC::LuaMadeSimple::Lua& mainLua, RC::LuaMadeSimple::Lua& asyncLua,
                    RC::LuaMadeSimple::Lua* hookLua) {
    fire_named(mod, LuaEvent::Start, modName, lua, mainLua, asyncLua, hookLua);
}

void fire_lua_stop(LoadedCppMod& mod, std::wstring_view modName, RC::LuaMadeSimple::Lua& lua,
                   RC::LuaMadeSimple::Lua& mainLua, RC::LuaMadeSimple::Lua& asyncLua,
                   RC::LuaMadeSimple::Lua* hookLua) {
    fire_named(mod, LuaEvent::Stop, modName, lua, mainLua, asyncLua, hookLua);
}

void uninstall_cpp_mod(LoadedCppMod& mod) {
    mod.uninstallMod(mod.mod);
    // Clearing the pointer makes later fire_ calls and hot reloads skip the uninstalled object.
    mod.mod = nullptr;
}

// Index 0 is ModName, as in read_descriptor.
std::wstring mod_descriptor(const LoadedCppMod& mod, int index) { return read_descriptor(mod.mod, index); }

void unload_cpp_mod(LoadedCppMod& mod) {
    if (mod.module) FreeLibrary(mod.module);
    // Resetting clears the object pointer with the module. The object's code leaves with the DLL,
    // so uninstall_cpp_mod has to run before this.
    mod = {};
}

// The order matters. Pending game-thread actions are discarded and the Lua mods are stopped before
// the old object is uninstalled and its DLL freed. The new DLL is then loaded and started, gets
// on_cpp_mods_loaded, has Lua restarted with it, and finally gets on_unreal_init.
bool hot_reload_cpp_mod(LoadedCppMod& mod, const std::wstring& dllPath, const LuaModsControl& lua, DWORD* error) {
    discard_game_thread_actions();
    if (lua.stop) lua.stop();
    if (mod.mod) uninstall_cpp_mod(mod);
    unload_cpp_mod(mod);
    // On a failed load the mod is left empty and the Lua mods remain stopped.
    if (!load_cpp_mod_file(dllPath, mod, error)) return false;
    start_cpp_mod(mod);
    fire_cpp_mods_loaded(mod);
    if (lua.start) lua.start(mod);
    fire_unreal_init(mod);
    return true;
}

}  // namespace standin
