// An immutable list whose elements are each held by reference count. Copying a list copies one pointer; a change
// makes a new list of pointers in which every element that did not change is the very same object as before, so
// replacing one request of a large workspace copies that request and a few pointers, never the rest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

template <typename T> class SharedList
{
    using Items = std::vector<std::shared_ptr<const T>>;

public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename Items::const_iterator it)
            : m_it(it)
        {
        }

        reference operator*() const { return **m_it; }
        pointer operator->() const { return m_it->get(); }
        reference operator[](difference_type n) const { return *m_it[n]; }
        const_iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_it++); }
        const_iterator& operator--()
        {
            --m_it;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_it--); }
        const_iterator& operator+=(difference_type n)
        {
            m_it += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            m_it -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_it - b.m_it; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_it <=> b.m_it; }

        /// Where this element sits in its list, for the editing calls.
        [[nodiscard]] typename Items::const_iterator base() const { return m_it; }

    private:
        typename Items::const_iterator m_it;
    };
    using iterator = const_iterator;
    using value_type = T;
    using size_type = std::size_t;

    SharedList() = default;
    SharedList(std::initializer_list<T> items)
        : SharedList(std::vector<T>(items))
    {
    }
    SharedList(std::vector<T> items) // NOLINT(google-explicit-constructor): a list of values is a list
    {
        if (items.empty()) return;
        auto shared = std::make_shared<Items>();
        shared->reserve(items.size());
        for (T& item : items) shared->push_back(std::make_shared<const T>(std::move(item)));
        m_items = std::move(shared);
    }

    [[nodiscard]] const_iterator begin() const { return const_iterator(items().begin()); }
    [[nodiscard]] const_iterator end() const { return const_iterator(items().end()); }
    [[nodiscard]] std::size_t size() const { return items().size(); }
    [[nodiscard]] bool empty() const { return items().empty(); }
    const T& operator[](std::size_t index) const { return *items()[index]; }
    [[nodiscard]] const T& at(std::size_t index) const { return *items().at(index); }
    [[nodiscard]] const T& front() const { return *items().front(); }
    [[nodiscard]] const T& back() const { return *items().back(); }
    [[nodiscard]] std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // Editing replaces this list's pointer list; elements already shared with other lists are never touched.
    void set(std::size_t index, T item)
    {
        Items next = items();
        next[index] = std::make_shared<const T>(std::move(item));
        assign(std::move(next));
    }
    void insert(std::size_t index, T item)
    {
        Items next;
        next.reserve(size() + 1);
        next.insert(next.end(), items().begin(), items().begin() + static_cast<std::ptrdiff_t>(index));
        next.push_back(std::make_shared<const T>(std::move(item)));
        next.insert(next.end(), items().begin() + static_cast<std::ptrdiff_t>(index), items().end());
        assign(std::move(next));
    }
    void push_back(T item) { insert(size(), std::move(item)); }
    void push_front(T item) { insert(0, std::move(item)); }
    void erase(std::size_t index)
    {
        Items next = items();
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
        assign(std::move(next));
    }
    void resize(std::size_t count)
    {
        if (count >= size()) return;
        assign(Items(items().begin(), items().begin() + static_cast<std::ptrdiff_t>(count)));
    }
    void clear() { m_items.reset(); }
    /// Removes every element the predicate accepts; returns how many went.
    template <typename Predicate> std::size_t removeIf(Predicate predicate)
    {
        Items next;
        next.reserve(size());
        for (const auto& item : items())
            if (!predicate(*item)) next.push_back(item);
        const std::size_t removed = size() - next.size();
        if (removed) assign(std::move(next));
        return removed;
    }
    /// Replaces each element for which `change` returns a new value; the others stay shared.
    template <typename Change> void update(Change change)
    {
        std::shared_ptr<Items> next;
        for (std::size_t i = 0; i < size(); ++i) {
            std::optional<T> changed = change(*items()[i]);
            if (!changed) continue;
            if (!next) next = std::make_shared<Items>(items());
            (*next)[i] = std::make_shared<const T>(std::move(*changed));
        }
        if (next) m_items = std::move(next);
    }

    /// True when both are the same list object: nothing in them can differ.
    [[nodiscard]] bool sharesWith(const SharedList& other) const { return m_items == other.m_items; }

    friend bool operator==(const SharedList& a, const SharedList& b)
    {
        if (a.m_items == b.m_items) return true;
        if (a.size() != b.size()) return false;
        const Items& left = a.items();
        const Items& right = b.items();
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i] != right[i] && !(*left[i] == *right[i])) return false;
        return true;
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const Items& items() const
    {
        static const Items none;
        return m_items ? *m_items : none;
    }
    void assign(Items next)
    {
        if (next.empty())
            m_items.reset();
        else
            m_items = std::make_shared<const Items>(std::move(next));
    }

    std::shared_ptr<const Items> m_items;
};

} // namespace velmora
