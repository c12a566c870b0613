#pragma once
// Values of the stand-in Lua: enough of Lua's data model for native functions, their replies and
// the table-building chunk. Tables and functions compare by identity, as in Lua.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/lua.hpp"

namespace standin {

struct LuaTable;

struct LuaValue {
    enum class Kind { Nil, Boolean, Integer, String, Table, Function };

    Kind kind = Kind::Nil;
    bool boolean = false;
    int64_t integer = 0;
    std::string string;
    std::shared_ptr<LuaTable> table;
    RC::LuaMadeSimple::Lua::LuaFunction function = nullptr;

    static LuaValue nil() { return {}; }
    static LuaValue of(bool value) {
        LuaValue v;
        v.kind = Kind::Boolean;
        v.boolean = value;
        return v;
    }
    static LuaValue of(int64_t value) {
        LuaValue v;
        v.kind = Kind::Integer;
        v.integer = value;
        return v;
    }
    static LuaValue of(int value) { return of(static_cast<int64_t>(value)); }
    static LuaValue of(std::string value) {
        LuaValue v;
        v.kind = Kind::String;
        v.string = std::move(value);
        return v;
    }
    static LuaValue of(const char* value) { return of(std::string(value)); }
    static LuaValue of(RC::LuaMadeSimple::Lua::LuaFunction value) {
        LuaValue v;
        v.kind = Kind::Function;
        v.function = value;
        return v;
    }
    static LuaValue new_table(int32_t arraySize, int32_t recordSize);

    bool is_nil() const { return kind == Kind::Nil; }

    friend bool operator==(const LuaValue& a, const LuaValue& b) {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Kind::Nil: return true;
            case Kind::Boolean: return a.boolean == b.boolean;
            case Kind::Integer: return a.integer == b.integer;
            case Kind::String: return a.string == b.string;
            case Kind::Table: return a.table == b.table;
            case Kind::Function: return a.function == b.function;
        }
        return false;
    }
};

// Fields keep their insertion order so tests can see the order in which a reply was built.
struct LuaTable {
    int32_t arraySizeHint = 0;
    int32_t recordSizeHint = 0;
    std::vector<std::pair<LuaValue, LuaValue>> fields;

    // Lua semantics: assigning nil removes the key; assigning an existing key replaces its value.
    void set(const LuaValue& key, const LuaValue& value);
    const LuaValue* find(const std::string& key) const;
};

inline void LuaTable::set(const LuaValue& key, const LuaValue& value) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it->first == key) {
            if (value.is_nil()) {
                fields.erase(it);
            } else {
                it->second = value;
            }
            return;
        }
    }
    if (!value.is_nil()) fields.emplace_back(key, value);
}

inline const LuaValue* LuaTable::find(const std::string& key) const {
    for (const auto& [k, v] : fields) {
        if (k.kind == LuaValue::Kind::String && k.string == key) return &v;
    }
    return nullptr;
}

inline LuaValue LuaValue::new_table(int32_t arraySize, int32_t recordSize) {
    LuaValue v;
    v.kind = Kind::Table;
    v.table = std::make_shared<LuaTable>();
    v.table->arraySizeHint = arraySize;
    v.table->recordSizeHint = recordSize;
    return v;
}

}  // namespace standin
