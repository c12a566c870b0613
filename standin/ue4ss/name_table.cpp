// The engine's name table: case-insensitive lookup keeping the first spelling, a trailing "_N"
// stored as the base name with number N+1, index 0 is "None", and find-only lookups never add.
#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/unreal.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {

using RC::CharType;
using RC::Unreal::EFindName;
using RC::Unreal::FName;
using RC::Unreal::FNAME_Find;

struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>{}(text); }
};

struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const { return a == b; }
};

// Shared for lookups, exclusive for additions, as the engine locks its name pool.
struct NameTable {
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<std::wstring> entries{L"None"};
    std::unordered_map<std::wstring, uint32_t, FoldedHash, FoldedEqual> indexByFolded{{L"none", 0}};
};

class SharedLock {
public:
    explicit SharedLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockShared(&lock_); }
    ~SharedLock() { ReleaseSRWLockShared(&lock_); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SRWLOCK& lock_;
};

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

NameTable& table() {
    static NameTable instance;
    return instance;
}

// ASCII, the whole of the names the game uses, is folded directly; towlower is slow enough under
// Wine to dominate any lookup-heavy caller.
wchar_t fold_unit(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
    if (c >= 0x80) return static_cast<wchar_t>(std::towlower(c));
    return c;
}

// The engine folds a name into a buffer on its stack (NAME_SIZE units) before hashing it, so a
// lookup allocates nothing; a longer text is folded on the heap here.
constexpr size_t kNameSize = 1024;

struct FoldedName {
    wchar_t buffer[kNameSize];
    std::wstring longer;
    std::wstring_view text;

    explicit FoldedName(std::wstring_view from) {
        wchar_t* to = buffer;
        if (from.size() > kNameSize) {
            longer.resize(from.size());
            to = longer.data();
        }
        for (size_t i = 0; i < from.size(); ++i) to[i] = fold_unit(from[i]);
        text = std::wstring_view(to, from.size());
    }
};

struct SplitName {
    std::wstring_view base;
    uint32_t number;
};

// "Item_12" -> ("Item", 13). The digits must not start with 0 unless there is one digit, the
// value must stay below 2^31-1, and something must stand before the underscore.
SplitName split_number(std::wstring_view text) {
    const size_t underscore = text.rfind(L'_');
    if (underscore == std::wstring_view::npos || underscore == 0 || underscore + 1 == text.size()) {
        return {text, 0};
    }
    const std::wstring_view digits = text.substr(underscore + 1);
    if (digits.size() > 1 && digits[0] == L'0') return {text, 0};
    if (digits.size() > 10) return {text, 0};
    uint64_t value = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return {text, 0};
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (value >= 0x7FFFFFFFull) return {text, 0};
    return {text.substr(0, underscore), static_cast<uint32_t>(value + 1)};
}

// The engine's name lookup, which the loader reaches through FName::ConstructorInternal.
FName find_or_add_name(const CharType* text, EFindName findMode) {
    if (!text) return FName();
    const SplitName split = split_number(text);
    NameTable& names = table();
    const FoldedName folded(split.base);
    {
        const SharedLock lock(names.lock);
        const auto found = names.indexByFolded.find(folded.text);
        if (found != names.indexByFolded.end()) return FName(found->second, split.number);
    }
    if (findMode == FNAME_Find) return FName();
    const ExclusiveLock lock(names.lock);
    // Another thread may have added it in between.
    auto it = names.indexByFolded.find(folded.text);
    if (it == names.indexByFolded.end()) {
        const auto index = static_cast<uint32_t>(names.entries.size());
        names.entries.emplace_back(split.base);
        it = names.indexByFolded.emplace(std::wstring(folded.text), index).first;
    }
    return FName(it->second, split.number);
}

// An index outside the name table makes the engine read outside its blocks. Here that read hits
// a page that is never accessible, so it faults as the engine's would.
[[noreturn]] void read_outside_name_table() {
    static void* const guard = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    (void)*static_cast<volatile const char*>(guard);
    std::abort();
}

}  // namespace

namespace RC::Unreal {

Function<FName(const CharType*, EFindName)> FName::ConstructorInternal{&find_or_add_name};

auto FName::ToString() const -> const StringType {
    NameTable& names = table();
    const uint32_t index = ComparisonIndex.ToUnstableInt();
    std::wstring text;
    bool inTable = false;
    {
        const SharedLock lock(names.lock);
        inTable = index < names.entries.size();
        if (inTable) text = names.entries[index];
    }
    if (!inTable) read_outside_name_table();
    if (Number != 0) text += L"_" + std::to_wstring(Number - 1);
    return text;
}

auto FName::ToString() -> StringType { return static_cast<const FName&>(*this).ToString(); }

}  // namespace RC::Unreal

namespace standin {
size_t name_entry_count() {
    NameTable& names = table();
    const SharedLock lock(names.lock);
    return names.entries.size();
}
}  // namespace standin
