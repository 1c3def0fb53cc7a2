/*
 * Tests ListenerList through the global List and a Calls log that listeners append to, so the
 * order of calls can be compared as a string. Adding refuses a null function or a function/user
 * pair already present, and removing needs the exact pair. Listeners may also add or remove
 * entries while the list is being called.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/d3d9.h"
#include "platform/listeners.h"

namespace {

std::string Calls;
ListenerList<int> List;

// The u marks a call made with a non-null user pointer.
void A(void* user, int v) { Calls += "A" + std::to_string(v) + (user ? "u" : ""); }
void B(void*, int v) { Calls += "B" + std::to_string(v); }
void RemovesItself(void*, int v)
{
    Calls += "R";
    RemoveListener(List, RemovesItself, nullptr);
}
void RemovesA(void*, int) { Calls += "X", RemoveListener(List, A, nullptr); }
void AddsB(void*, int) { Calls += "+", AddListener(List, B, nullptr); }

} // namespace

TEST(Listeners, AddRemoveAndCallInTheOrderAdded)
{
    int user = 0;
    // List is global and shared by every test here, so each test starts from an empty list.
    List = {};
    Calls.clear();
    EXPECT_EQ(AddListener(List, A, nullptr), 1);
    // A refused add returns 0 and adds no entry, which is why A7 appears only once per user below.
    EXPECT_EQ(AddListener(List, A, nullptr), 0) << "the same pair twice";
    EXPECT_EQ(AddListener(List, A, &user), 1) << "the same function with another user";
    EXPECT_EQ(AddListener(List, nullptr, nullptr), 0);
    EXPECT_EQ(AddListener(List, B, nullptr), 1);
    CallListeners(List, 7);
    EXPECT_EQ(Calls, "A7A7uB7");
    EXPECT_EQ(RemoveListener(List, A, &user), 1);
    EXPECT_EQ(RemoveListener(List, A, &user), 0);
    EXPECT_EQ(RemoveListener(List, B, &user), 0);
    Calls.clear();
    CallListeners(List, 1);
    EXPECT_EQ(Calls, "A1B1");
}

TEST(Listeners, AListenerMayChangeTheListWhileCalled)
{
    // Each list, called twice: what the listeners change shows in the second call,
    // and nobody after the change is skipped or called twice in the first.
    struct Case {
        std::vector<ListenerList<int>::Fn> fns;
        const char* calls;
    } cases[] = {
        {{A, RemovesItself, B}, "A1RB1|A2B2"},
        {{RemovesItself, A, B}, "RA1B1|A2B2"},
        {{A, RemovesA, B}, "A1XB1|XB2"},
        {{AddsB, A}, "+A1B1|+A2B2"},
    };
    // In the AddsB case, the B added during the first call is reached in that same call. The
    // second call's add is refused as a duplicate, so B still runs once per call.
    for (const Case& c : cases) {
        List = {};
        Calls.clear();
        for (auto fn : c.fns) AddListener(List, fn, nullptr);
        CallListeners(List, 1);
        Calls += "|";
        CallListeners(List, 2);
        EXPECT_EQ(Calls, c.calls);
    }
}

TEST(Listeners, PresentListenersRefuseNullAndUnknownPairs)
{
    auto fn = [](void*, Direct3DDevice9*, HRESULT) {};
    // The present listener list keeps the same rules: a null function is refused, and removing a
    // pair never added returns 0.
    EXPECT_EQ(AddPresentListener(nullptr, nullptr), 0);
    EXPECT_EQ(RemovePresentListener(fn, nullptr), 0);
    EXPECT_EQ(AddPresentListener(fn, nullptr), 1);
    EXPECT_EQ(AddPresentListener(fn, nullptr), 0);
    EXPECT_EQ(RemovePresentListener(fn, nullptr), 1);
}
