// Object lists: every engine object is a record in the list of its kind, and a
// handle is the record's address (0 = none).
//
// A list is doubly linked with a cursor. Add inserts after the cursor (at the
// front when there is none) and makes the new record current; Reset puts the
// cursor before the first record; Next moves it on (and stays on the last record
// when there is no further one); DeleteCurrent makes the previous record current.
// Records are zero-filled (value-initialised) when added and destroyed when deleted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_set>

typedef uintptr_t Handle;

struct ListNode {
    ListNode* prev;
    ListNode* next;
};

struct ObjectList {
    ListNode* first = nullptr;
    ListNode* last = nullptr;
    ListNode* current = nullptr;
    int32_t count = 0;
    void (*destroy)(void* record) = nullptr; // set by the first typed Add
    std::unordered_set<const void*> live;    // the records' addresses, for finding a handle at once
};

// Records sit right after their node, aligned for any type.
constexpr size_t RecordOffset = (sizeof(ListNode) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
inline void* RecordOf(ListNode* n) { return n ? reinterpret_cast<char*>(n) + RecordOffset : nullptr; }

// Untyped operations (the typed ones below are what commands use).
void* ListAddRaw(ObjectList& list, size_t recordSize); // zeroed memory, or null when out of memory
void ListReset(ObjectList& list);
void* ListNextRaw(ObjectList& list);
void* ListFirstRaw(ObjectList& list);
void* ListLastRaw(ObjectList& list); // the last record becomes current (appending Adds go after it)
void ListDeleteCurrent(ObjectList& list);
int32_t ListCount(const ObjectList& list);
// Deletes every record; the list stays usable (empty).
void FreeList(ObjectList& list);

template <class T>
T* ListAdd(ObjectList& list)
{
    void* memory = ListAddRaw(list, sizeof(T));
    if (!memory) return nullptr;
    list.destroy = [](void* r) { static_cast<T*>(r)->~T(); };
    return new (memory) T{};
}

template <class T>
T* ListNext(ObjectList& list)
{
    return static_cast<T*>(ListNextRaw(list));
}

template <class T>
T* ListFirst(ObjectList& list)
{
    return static_cast<T*>(ListFirstRaw(list));
}

template <class T>
T* ListLast(ObjectList& list)
{
    return static_cast<T*>(ListLastRaw(list));
}

// Finds a record by handle, as a walk from the front would: on a match the record
// is current; otherwise null and the cursor is on the last record. The walk itself
// is skipped (the list knows its records' addresses).
void* FindRecordRaw(ObjectList& list, Handle handle);

template <class T>
T* FindRecord(ObjectList& list, Handle handle)
{
    return static_cast<T*>(FindRecordRaw(list, handle));
}

inline Handle HandleOf(const void* record) { return reinterpret_cast<Handle>(record); }
