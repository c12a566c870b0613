#pragma once
// Every call into the loader runs here, so that a C++ exception the loader throws (an MSVC
// exception, code 0xE06D7363) stops at the boundary: the thrown object is destroyed as the MSVC
// runtime would destroy it after a catch, the loader's frames are unwound with their own handlers,
// and the module sees a LoaderFailure instead. No GCC frame ever sees the foreign exception.
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace msvc_abi {

constexpr unsigned long kMsvcCppExceptionCode = 0xE06D7363ul;

// What the module sees when the loader threw: its callers already turn any exception into the
// failure their Lua function or callback answers with.
class LoaderFailure : public std::runtime_error {
public:
    LoaderFailure() : std::runtime_error("The loader raised a C++ exception.") {}
};

using LoaderCall = void (*)(void* context);

// Runs call(context). False when an MSVC C++ exception escaped it (caught, object destroyed,
// frames unwound); every other exception passes on unchanged. The frames between this function
// and the loader must hold nothing that needs unwinding by this compiler (no RAII, no try).
bool run_catching_loader_exceptions(LoaderCall call, void* context);

// Calls f() (a lambda that only calls into the loader) and returns its result; throws
// LoaderFailure when the loader threw.
template <class F>
auto call_loader(F&& f) {
    using Result = std::invoke_result_t<F&>;
    struct Context {
        F* f;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result;
    } context{&f, {}};
    const bool returned = run_catching_loader_exceptions(
        [](void* raw) {
            auto* c = static_cast<Context*>(raw);
            if constexpr (std::is_void_v<Result>) {
                (*c->f)();
                c->result = true;
            } else {
                c->result.emplace((*c->f)());
            }
        },
        &context);
    if (!returned) throw LoaderFailure();
    if constexpr (!std::is_void_v<Result>) return std::move(*context.result);
}

}  // namespace msvc_abi
