#pragma once
// The loader's interface at the pinned revision (see host/loader_revision.hpp), for a compiler in
// MSVC mode: declarations only, in the loader's own declaration order. The standard types that
// cross the boundary are minimal templates with the MSVC standard library's names and layouts, so
// the compiler derives the loader's decorated names, virtual-table slots and record layouts from
// this file alone. LOADER_API is dllimport for the module's side and dllexport for the probe's
// loader.
#ifndef LOADER_API
#define LOADER_API __declspec(dllimport)
#endif

using size_t = decltype(sizeof(0));
using int8_t = signed char;
using uint8_t = unsigned char;
using int16_t = short;
using uint16_t = unsigned short;
using int32_t = int;
using uint32_t = unsigned int;
using int64_t = long long;
using uint64_t = unsigned long long;

namespace std {
template <class Elem>
struct char_traits {};
template <class T>
class allocator {};

// MSVC: a 16-byte buffer union (inline text, or the heap pointer once capacity exceeds what fits),
// then size, then capacity.
template <class Elem, class Traits = char_traits<Elem>, class Alloc = allocator<Elem>>
class basic_string {
public:
    union Buffer {
        Elem inline_text[16 / sizeof(Elem) < 1 ? 1 : 16 / sizeof(Elem)];
        Elem* heap_text;
    } bx;
    size_t size;
    size_t capacity;
    static constexpr size_t inline_capacity = 16 / sizeof(Elem) - 1;
    const Elem* data() const { return capacity > inline_capacity ? bx.heap_text : bx.inline_text; }
};
using string = basic_string<char>;
using wstring = basic_string<wchar_t>;

// MSVC: pointer, then size.
template <class Elem, class Traits = char_traits<Elem>>
class basic_string_view {
public:
    const Elem* data;
    size_t size;
};
using string_view = basic_string_view<char>;
using wstring_view = basic_string_view<wchar_t>;
using u16string_view = basic_string_view<char16_t>;

// MSVC: first, last, end of storage.
template <class T, class Alloc = allocator<T>>
class vector {
public:
    T* first;
    T* last;
    T* end;
};

template <class T>
class shared_ptr {
public:
    T* pointer;
    void* control;
};

// MSVC: the value in a union, then the flag.
template <class T>
class optional {
public:
    union {
        char dummy;
        T value;
    };
    bool has_value;
};
}  // namespace std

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

// UE4SS/include/Mod/CppUserModBase.hpp
class CppUserModBase {
protected:
    std::vector<std::shared_ptr<GUI::GUITab>> GUITabs;

public:
    StringType ModName;
    StringType ModVersion;
    StringType ModDescription;
    StringType ModAuthors;
    StringType ModIntendedSDKVersion;

public:
    LOADER_API CppUserModBase();
    LOADER_API virtual ~CppUserModBase();

public:
    LOADER_API virtual auto on_update() -> void;
    LOADER_API virtual auto on_unreal_init() -> void;
    LOADER_API virtual auto on_ui_init() -> void;
    LOADER_API virtual auto on_program_start() -> void;
    LOADER_API virtual auto on_lua_start(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                         LuaMadeSimple::Lua& async_lua, std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                         std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_lua_stop(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                        LuaMadeSimple::Lua& async_lua, std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                        std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_dll_load(StringViewType dll_name) -> void;
    LOADER_API virtual auto render_tab() -> void;
    LOADER_API virtual auto on_lua_start(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                         LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua) -> void;
    LOADER_API virtual auto on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                         LuaMadeSimple::Lua* hook_lua) -> void;
    LOADER_API virtual auto on_lua_stop(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                        LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua) -> void;
    LOADER_API virtual auto on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                        LuaMadeSimple::Lua* hook_lua) -> void;
    LOADER_API virtual auto on_cpp_mods_loaded() -> void;
};

// deps/first/LuaMadeSimple/include/LuaMadeSimple/LuaMadeSimple.hpp
namespace LuaMadeSimple {
using PostFunctionProcessCallback = void (*)(const Lua&);

class Lua {
private:
    lua_State* m_lua_state;
    std::vector<PostFunctionProcessCallback> m_post_function_process_callbacks;
    mutable std::string_view m_working_metatable_name;
    mutable int32_t m_num_tables_being_iterated;

public:
    LOADER_API Lua(lua_State* lua_state);
    LOADER_API ~Lua();

public:
    using LuaFunction = int (*)(const Lua&);
    using LuaFunctionInternal = int (*)(lua_State*);

    struct MetaMethods {
        std::optional<LuaFunction> gc;
        std::optional<LuaFunction> index;
        std::optional<LuaFunction> new_index;
        std::optional<LuaFunction> call;
        std::optional<LuaFunction> equal;
        std::optional<LuaFunction> length;
    };
    using OptionalMetaMethods = std::optional<MetaMethods>;

    mutable OptionalMetaMethods m_working_metamethods;

    class LOADER_API Registry {
    private:
        const Lua& m_lua_instance;

    public:
        Registry(const Lua& lua);
    };

private:
    const Registry m_registry;

public:
    class LOADER_API Table {
    private:
        const Lua& m_lua_instance;
        MetaMethods m_metamethods;
        bool m_has_table_marked_for_pop;
        bool m_has_userdata;

    public:
        explicit Table(const Lua& lua_instance);
        auto fuse_pair() -> void;
    };

public:
    LOADER_API auto execute_string(std::string_view) const -> void;
    LOADER_API auto execute_string(std::wstring_view) const -> void;
    LOADER_API auto execute_string(std::u16string_view) const -> void;
    LOADER_API auto register_function(const std::string& name, const LuaFunction&) const -> void;
    LOADER_API auto get_lua_state() const -> lua_State*;
    LOADER_API auto get_stack_size() const -> int32_t;
    LOADER_API auto set_nil() const -> void;
    LOADER_API auto is_string(int32_t force_index = 1) const -> bool;
    LOADER_API auto get_string(int32_t force_index = 1) const -> std::string_view;
    LOADER_API auto set_string(std::string_view str) const -> void;
    LOADER_API auto set_string(const char* str, size_t len) const -> void;
    LOADER_API auto set_string(const uint8_t* str, size_t len) const -> void;
    LOADER_API auto is_integer(int32_t force_index = 1) const -> bool;
    LOADER_API auto get_integer(int32_t force_index = 1) const -> int64_t;
    LOADER_API auto set_integer(int64_t number) const -> void;
    LOADER_API auto set_bool(bool bool_value) const -> void;
    LOADER_API auto prepare_new_table(int32_t preallocate_sequential_elements = 0,
                                      int32_t preallocate_other_elements = 0) const -> Table;
};
}  // namespace LuaMadeSimple

// deps/first/Unreal (UEPseudo)
namespace Unreal {
using int32 = int32_t;
using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using TCHAR = CharType;

auto LOADER_API IsGameThreadInitialized() noexcept -> bool;
auto LOADER_API IsInGameThreadRaw() noexcept -> bool;

enum EFindName { FNAME_Find, FNAME_Add, FNAME_Replace_Not_Safe_For_Threading };

struct FNameEntryId {
    uint32 Value;
};

class LOADER_API FName {
private:
    FNameEntryId ComparisonIndex;
    uint32 Number;

public:
    static Function<FName(const CharType*, EFindName)> ConstructorInternal;

    FName();
    auto ToString() -> StringType;
    auto ToString() const -> const StringType;
};

class UClass;
class UFunction;
class FProperty;
class UObject;
struct ObjectSearcher;

enum EFunctionFlags : uint32_t { FUNC_Native = 0x00000400 };

struct LOADER_API FUObjectItem {
    auto GetUObject() const -> class UObject*;
};

class LOADER_API UObjectArray {
public:
    auto static IsValid(FUObjectItem* ObjectItem, bool bEvenIfPendingKill) -> bool;
};

class LOADER_API UObjectBase {
public:
    auto GetObjectItem() const -> const FUObjectItem*;
    auto GetObjectItem() -> FUObjectItem*;
    auto IsA(UClass* Class) const -> bool;
};

class LOADER_API UObjectBaseUtility : public UObjectBase {};

class LOADER_API UObject : public UObjectBaseUtility {
public:
    void ProcessEvent(UFunction* Function, void* Parms);
    void* GetValuePtrByPropertyNameInChain(const TCHAR*);
};

class LOADER_API UField : public UObject {};

class LOADER_API UStruct : public UField {
public:
    FProperty* FindProperty(FName PropertyName);
};

class LOADER_API UClass : public UStruct {};

class LOADER_API UFunction : public UStruct {
public:
    EFunctionFlags& GetFunctionFlags();
    const EFunctionFlags& GetFunctionFlags() const;
    uint8& GetNumParms();
    const uint8& GetNumParms() const;
    uint16& GetParmsSize();
    const uint16& GetParmsSize() const;
};

class LOADER_API FField {};

class LOADER_API FProperty : public FField {
public:
    int32& GetElementSize();
    const int32& GetElementSize() const;
    int32& GetOffset_Internal();
    const int32& GetOffset_Internal() const;
};

namespace UObjectGlobals {
LOADER_API UObject* FindObject(UClass* Class, UObject* InOuter, const TCHAR* InName, bool bExactClass = false,
                               ObjectSearcher* = nullptr);
}

// Core/HAL/UnrealMemory.hpp: the engine's allocator.
struct FMemory {
    static LOADER_API void Free(void* Original);
};

// Core/Containers/Array.hpp with the default heap allocator folded in: the allocator's data
// pointer, then ArrayNum and ArrayMax. Its destructor is user-provided and inline: it frees
// through the engine's allocator in whichever binary defines the destructor that runs it.
template <class T>
class TArray {
public:
    TArray(T* Data, int32 Num, int32 Max) : AllocatorData(Data), ArrayNum(Num), ArrayMax(Max) {}
    ~TArray() {
        if (AllocatorData) FMemory::Free(AllocatorData);
        ArrayNum = 0;
    }

protected:
    T* AllocatorData;
    int32 ArrayNum;
    int32 ArrayMax;
};

// FString.hpp: no destructor is declared. The implicit one destroys the TArray member, so it is
// non-trivial, and as a member of an exported class the loader defines and exports it
// (??1FString@Unreal@RC@@QEAA@XZ), as it does the other implicit members.
class LOADER_API FString {
protected:
    TArray<TCHAR> Data{nullptr, 0, 0};

public:
    FString() = default;
    explicit FString(const TCHAR* Str);

    FString& operator=(const FString& Other);
};
}  // namespace Unreal
}  // namespace RC
