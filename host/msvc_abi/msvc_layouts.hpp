#pragma once
// The MSVC standard library's layouts of the types that cross between the module and the loader,
// and the conversions to and from this compiler's own. The loader only ever sees these.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace msvc_abi {

// std::basic_string_view: pointer, then size.
template <class Char>
struct StringView {
    const Char* data;
    size_t size;
};
static_assert(sizeof(StringView<char>) == 16 && offsetof(StringView<char>, size) == 8);

// std::basic_string: a 16-byte union of the inline text and the heap pointer, then size, then
// capacity. The text is inline while the capacity fits the buffer with its terminator.
template <class Char>
struct String {
    static constexpr size_t kInlineCapacity = 16 / sizeof(Char) - 1;
    union {
        Char inlineText[16 / sizeof(Char)];
        Char* heapText;
    };
    size_t size;
    size_t capacity;

    bool is_inline() const { return capacity <= kInlineCapacity; }
    const Char* text() const { return is_inline() ? inlineText : heapText; }
};
static_assert(sizeof(String<wchar_t>) == 32 && offsetof(String<wchar_t>, size) == 16 &&
              offsetof(String<wchar_t>, capacity) == 24);
static_assert(String<wchar_t>::kInlineCapacity == 7 && String<char>::kInlineCapacity == 15);

// std::vector: first element, end of the elements, end of the storage.
struct Vector {
    void* first;
    void* last;
    void* end;
};
static_assert(sizeof(Vector) == 24);

// RC::Function<FName(const TCHAR*, EFindName)>: the engine's name constructor as the loader holds
// it. The function returns the 8-byte FName through a pointer in the first register.
struct NameConstructorFunction {
    uint64_t* (*active)(uint64_t* result, const wchar_t* text, int findMode);
    void* storedOriginal;
    void* address;
    bool ready;
};
static_assert(sizeof(NameConstructorFunction) == 32 && offsetof(NameConstructorFunction, ready) == 24);

template <class Char>
StringView<Char> view_of(std::basic_string_view<Char> text) {
    return {text.data(), text.size()};
}

template <class Char>
std::basic_string_view<Char> view_of(const StringView<Char>& text) {
    return {text.data, text.size};
}

// An empty string, as the default constructor leaves it.
template <class Char>
void make_empty(String<Char>& string) {
    string.inlineText[0] = Char{};
    string.size = 0;
    string.capacity = String<Char>::kInlineCapacity;
}

// A string object over text that the caller keeps alive and unchanged while the loader reads it
// (a const reference argument): inline when it fits, otherwise pointing at the caller's text.
// The loader never frees or changes such an argument.
template <class Char>
String<Char> borrowed_string(const std::basic_string<Char>& text) {
    String<Char> borrowed{};
    borrowed.size = text.size();
    if (text.size() <= String<Char>::kInlineCapacity) {
        text.copy(borrowed.inlineText, text.size());
        borrowed.inlineText[text.size()] = Char{};
        borrowed.capacity = String<Char>::kInlineCapacity;
    } else {
        borrowed.heapText = const_cast<Char*>(text.c_str());
        borrowed.capacity = text.size();
    }
    return borrowed;
}

}  // namespace msvc_abi
