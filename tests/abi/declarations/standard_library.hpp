#pragma once
// The standard types that cross the loader boundary, as minimal templates with the MSVC standard
// library's names and layouts, so that a compiler in MSVC mode derives the loader's decorated names
// and record layouts from declarations alone.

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
