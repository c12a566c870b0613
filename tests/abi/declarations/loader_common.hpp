#pragma once
// What the loader declares in every generation before its mod base class: text types, the
// engine-function holder, and the classes the base class names.
#include "standard_library.hpp"

struct lua_State;

namespace RC {
using CharType = wchar_t;
using StringType = std::basic_string<CharType>;
using StringViewType = std::basic_string_view<CharType>;

template <typename>
class Function;
template <typename ReturnType, typename... Params>
class Function<ReturnType(Params...)> {
public:
    using FunctionSignature = ReturnType (*)(Params...);
    FunctionSignature m_active_func;
    FunctionSignature m_stored_original_func;
    void* m_function_address;
    bool m_is_ready;
};

namespace GUI {
class GUITab;
}

namespace LuaMadeSimple {
class Lua;
}

}  // namespace RC
