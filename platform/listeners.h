// Listener lists: the places where tools and tests look into a running show (the
// present, the end of a main-loop pass, stage marks, MIDI delivery) keep a list
// of functions, each with its own user pointer, called in the order added. A
// listener may add or remove listeners, itself included, while it is called.
#pragma once
#include <cstddef>
#include <vector>

template <typename... Args>
struct ListenerList {
    typedef void (*Fn)(void* user, Args... args);
    struct Entry {
        Fn fn;
        void* user;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
};

// Adds `fn` with `user`; 1, or 0 when `fn` is null or that pair is listed already.
template <typename... Args>
int AddListener(ListenerList<Args...>& list, typename ListenerList<Args...>::Fn fn, void* user)
{
    typename ListenerList<Args...>::Entry e{fn, user};
    if (!fn) return 0;
    for (const auto& x : list.entries)
        if (x == e) return 0;
    list.entries.push_back(e);
    return 1;
}

// Removes the pair; 1, or 0 when it was not listed.
template <typename... Args>
int RemoveListener(ListenerList<Args...>& list, typename ListenerList<Args...>::Fn fn, void* user)
{
    typename ListenerList<Args...>::Entry e{fn, user};
    for (std::size_t i = 0; i < list.entries.size(); ++i)
        if (list.entries[i] == e) {
            list.entries.erase(list.entries.begin() + std::ptrdiff_t(i));
            return 1;
        }
    return 0;
}

template <typename... Args>
void CallListeners(const ListenerList<Args...>& list, Args... args)
{
    for (std::size_t i = 0; i < list.entries.size();) {
        typename ListenerList<Args...>::Entry e = list.entries[i];
        e.fn(e.user, args...);
        // When the call removed this entry (or one before it), entry i is the next one already.
        if (i < list.entries.size() && list.entries[i] == e) ++i;
    }
}
