#pragma once
// Configuration tables: one hash map per configuration from a game name's key to its value.
#include <cstddef>
#include <unordered_map>

#include "config/name_key.hpp"

template <class Value>
using KeyedTable = std::unordered_map<NameKey, Value>;

// Adds key -> value to a fresh table. False when the key is already there or the table would
// then exceed its limit; the configurations refuse both with one message.
template <class Value>
bool insert_within_limit(KeyedTable<Value>& table, NameKey key, const Value& value, size_t limit) {
    return table.emplace(key, value).second && table.size() <= limit;
}
