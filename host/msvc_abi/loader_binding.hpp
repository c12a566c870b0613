#pragma once
// The loader as this load of the module found it: which loaded module it is, which of its
// operations it exports, and its base-class layout. Read once, on first use (start_mod in the
// game), and the same for the rest of the module's life in memory.
#include <atomic>
#include <stdexcept>

#include "host/msvc_abi/loader_interface.hpp"

namespace msvc_abi {

inline constexpr char kLoaderMarkExport[] = "??0CppUserModBase@RC@@QEAA@XZ";

enum class LoaderSearch : uint8_t { Found, NotFound, SeveralFound };

struct LoaderBinding {
    LoaderSearch search = LoaderSearch::NotFound;
    void* module = nullptr;           // the loader's module when search is Found
    LoaderInterface loader;           // empty unless search is Found
    uint32_t processStartThread = 0;  // the game thread when the loader has no game-thread queries
    const char* activationRefusal = nullptr;  // activation_refusal of this binding, made once
};

const LoaderBinding& loader_binding();

// What a call of an operation the loader lacks throws. The module never gets that far on
// purpose: start and activation are refused first.
class MissingLoaderOperation : public std::runtime_error {
public:
    MissingLoaderOperation() : std::runtime_error("The loader does not export this operation.") {}
};

template <LoaderOperation>
struct OperationSignature;

// The bound addresses, copied out of the binding when it is made, so that a call of the loader
// costs one load more than an imported function would: null until then, and for what is missing.
extern std::atomic<const void*> g_boundAddresses[kLoaderOperationCount];
// Makes the binding if it is not made yet; the operation's address, or null when it is missing.
const void* bind_and_find(LoaderOperation operation);

// The operation's address as the function (or data) type the boundary calls it with.
template <LoaderOperation Operation>
auto loader_function() -> typename OperationSignature<Operation>::Type {
    const void* address = g_boundAddresses[static_cast<size_t>(Operation)].load(std::memory_order_relaxed);
    if (address == nullptr) [[unlikely]] {
        address = bind_and_find(Operation);
        if (address == nullptr) throw MissingLoaderOperation();
    }
    return reinterpret_cast<typename OperationSignature<Operation>::Type>(const_cast<void*>(address));
}

// The lines the module logs about the binding, in order, each handed to `line`.
using LogLine = void (*)(const char* text);
void describe_loader_binding(const LoaderBinding& binding, LogLine line);

// For activation: the fixed text naming the first operation activation needs that the loader
// lacks; null when it has them all.
const char* activation_refusal(const LoaderBinding& binding);

}  // namespace msvc_abi
