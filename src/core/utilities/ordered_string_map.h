// An ordered map of text to text (headers, query parameters, form fields): entries stay in the order they were
// first entered, and assigning to an existing key replaces its value in place.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

class OrderedStringMap
{
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    OrderedStringMap() = default;
    OrderedStringMap(std::initializer_list<Entry> entries)
    {
        for (const auto& [key, value] : entries) set(key, value);
    }

    /// Replaces the value of an existing key where it stands, else appends the pair.
    void set(std::string key, std::string value)
    {
        for (auto& entry : m_entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        m_entries.emplace_back(std::move(key), std::move(value));
    }

    [[nodiscard]] const std::string* find(std::string_view key) const
    {
        for (const auto& entry : m_entries)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }

    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    friend bool operator==(const OrderedStringMap&, const OrderedStringMap&) = default;

    /// Builds a map of any size with keyed assignment in constant time per entry.
    class Builder
    {
    public:
        void set(std::string key, std::string value)
        {
            const auto [it, inserted] = m_index.try_emplace(key, m_entries.size());
            if (inserted)
                m_entries.emplace_back(std::move(key), std::move(value));
            else
                m_entries[it->second].second = std::move(value);
        }
        OrderedStringMap build() &&
        {
            OrderedStringMap map;
            map.m_entries = std::move(m_entries);
            return map;
        }

    private:
        std::vector<Entry> m_entries;
        std::unordered_map<std::string, std::size_t> m_index;
    };

private:
    std::vector<Entry> m_entries;
};

} // namespace velmora
