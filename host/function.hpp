/*
 * Holds a function pointer with its address and a ready flag, so operator() throws
 * std::runtime_error rather than jumping through an unset pointer. Copies and moves are deleted,
 * so each holder stays at one address for as long as it lives.
 */
#pragma once
// The loader's holder of an engine function address (deps/first/Function/include/Function/Function.hpp):
// the same members in the same order, and the operations the inline name constructor uses.
#include <stdexcept>
#include <utility>

namespace RC {

template <typename>
class Function;

template <typename ReturnType, typename... Params>
class Function<ReturnType(Params...)> {
private:
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;
    Function(Function&&) = delete;
    Function& operator=(Function&&) = delete;

    using FunctionSignature = ReturnType (*)(Params...);
    FunctionSignature m_active_func{};
    FunctionSignature m_stored_original_func{};
    void* m_function_address{};
    bool m_is_ready = false;

public:
    Function() = default;
    Function(FunctionSignature func)
        : m_active_func(func), m_function_address(reinterpret_cast<void*>(func)), m_is_ready(true) {}

    auto assign_address(FunctionSignature func_ptr) -> void {
        m_active_func = func_ptr;
        m_function_address = reinterpret_cast<void*>(func_ptr);
        // Only assign_address records the stored original; the pointer constructor leaves it null.
        m_stored_original_func = m_active_func;
        // A null pointer leaves the object unready, whereas the pointer constructor sets ready
        // even for null.
        m_is_ready = m_function_address != nullptr;
    }
    auto get_function_address() -> void* { return m_function_address; }
    auto is_ready() -> bool { return m_is_ready; }

    auto operator()(Params... params) -> ReturnType {
        if (!m_is_ready) throw std::runtime_error{"Function object not ready but was called anyway"};
        return m_active_func(std::forward<Params>(params)...);
    }
};

}  // namespace RC
