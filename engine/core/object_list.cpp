/*
 * Implements the cursor-based doubly linked list. Each node is one calloc block holding the links,
 * followed by the record at RecordOffset. The live set mirrors which record addresses exist, so a
 * handle can be checked without walking. Add, Find and DeleteCurrent all move list.current.
 */
#include "engine/core/object_list.h"

#include <cstdlib>

void* ListAddRaw(ObjectList& list, size_t recordSize)
{
    // calloc zero-fills the record; on failure null is returned and the list is left unchanged.
    auto* n = static_cast<ListNode*>(std::calloc(1, RecordOffset + recordSize));
    if (!n) return nullptr;
    ListNode* after = list.current;
    if (after) {
        n->prev = after;
        n->next = after->next;
        if (after->next) after->next->prev = n;
        else list.last = n;
        after->next = n;
    } else {
        n->prev = nullptr;
        n->next = list.first;
        if (list.first) list.first->prev = n;
        else list.last = n;
        list.first = n;
    }
    list.current = n;
    ++list.count;
    // Must stay in step with the erase in DestroyNode, or FindRecordRaw would accept freed
    // handles.
    list.live.insert(RecordOf(n));
    return RecordOf(n);
}

void ListReset(ObjectList& list) { list.current = nullptr; }

void* ListNextRaw(ObjectList& list)
{
    ListNode* next = list.current ? list.current->next : list.first;
    if (!next) return nullptr; // the cursor stays where it is
    list.current = next;
    return RecordOf(next);
}

void* ListFirstRaw(ObjectList& list)
{
    list.current = list.first;
    // On an empty list the cursor becomes null and RecordOf returns null.
    return RecordOf(list.first);
}

void* ListLastRaw(ObjectList& list)
{
    list.current = list.last;
    return RecordOf(list.last);
}

static void DestroyNode(ObjectList& list, ListNode* n)
{
    list.live.erase(RecordOf(n));
    if (list.destroy) list.destroy(RecordOf(n));
    std::free(n);
}

void ListDeleteCurrent(ObjectList& list)
{
    ListNode* n = list.current;
    if (!n) return;
    if (n->prev) n->prev->next = n->next;
    else list.first = n->next;
    if (n->next) n->next->prev = n->prev;
    else list.last = n->prev;
    // Leaves the cursor on the previous node so that Next lands on the node after the deleted one;
    // deleting the first node puts the cursor before the front.
    list.current = n->prev;
    --list.count;
    DestroyNode(list, n);
}

int32_t ListCount(const ObjectList& list) { return list.count; }

void* FindRecordRaw(ObjectList& list, Handle handle)
{
    void* record = reinterpret_cast<void*>(handle);
    if (handle != 0 && list.live.count(record)) {
        list.current = reinterpret_cast<ListNode*>(static_cast<char*>(record) - RecordOffset);
        return record;
    }
    // Leaves the cursor on the last node, as a walk that fell off the end would.
    list.current = list.last;
    return nullptr;
}

void FreeList(ObjectList& list)
{
    ListNode* n = list.first;
    while (n) {
        // The next link is read before DestroyNode frees the node.
        ListNode* next = n->next;
        DestroyNode(list, n);
        n = next;
    }
    list.first = list.last = list.current = nullptr;
    list.count = 0;
}
