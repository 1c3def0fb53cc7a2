#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/object_list.h"

namespace {

struct Item {
    int id;
};

// Runs a script on a list: "A<n>" adds record n, "R" resets, "N" steps,
// "D" deletes the current record. Returns the list order and the current id ("-" = none).
std::string RunScript(const std::vector<std::string>& script)
{
    ObjectList list;
    for (const std::string& op : script) {
        if (op[0] == 'A') ListAdd<Item>(list)->id = std::stoi(op.substr(1));
        else if (op == "R") ListReset(list);
        else if (op == "N") ListNext<Item>(list);
        else if (op == "D") ListDeleteCurrent(list);
    }
    std::string out;
    ListNode* cur = list.current;
    ListReset(list);
    while (Item* it = ListNext<Item>(list)) out += std::to_string(it->id);
    out += cur ? "@" + std::to_string(static_cast<Item*>(RecordOf(cur))->id) : "@-";
    EXPECT_EQ(ListCount(list), int32_t(out.find('@')));
    FreeList(list);
    return out;
}

} // namespace

TEST(ObjectList, AddResetNextDeleteSequences)
{
    struct Case {
        std::vector<std::string> script;
        std::string expected;
    } cases[] = {
        {{"A1", "A2", "A3"}, "123@3"},                     // appends while the cursor is on the last
        {{"A1", "A2", "R", "A3"}, "312@3"},                // Add right after Reset goes first
        {{"A1", "A2", "A3", "R", "N", "A4"}, "1423@4"},    // Add after the cursor
        {{"A1", "A2", "A3", "R", "N", "N", "D"}, "13@1"},  // delete mid-walk: previous becomes current
        {{"A1", "A2", "R", "N", "D"}, "2@-"},              // deleting the first leaves no current
        {{"A1", "A2", "R", "N", "N", "N", "N"}, "12@2"},   // Next past the end stays on the last
        {{"R", "N", "D"}, "@-"},                           // nothing to delete
        {{"A1", "D", "A2"}, "2@2"},                        // empty again, then add
    };
    for (const Case& c : cases) EXPECT_EQ(RunScript(c.script), c.expected) << testing::PrintToString(c.script);
}

TEST(ObjectList, DeleteCurrentDuringWalkVisitsTheFollowingRecord)
{
    ObjectList list;
    for (int i = 1; i <= 4; ++i) ListAdd<Item>(list)->id = i;
    std::string visited;
    ListReset(list);
    while (Item* it = ListNext<Item>(list)) {
        visited += std::to_string(it->id);
        if (it->id == 2) ListDeleteCurrent(list);
    }
    EXPECT_EQ(visited, "1234");
    EXPECT_EQ(ListCount(list), 3);
    FreeList(list);
}

TEST(ObjectList, FindRecordByHandle)
{
    ObjectList list;
    Item* a = ListAdd<Item>(list);
    Item* b = ListAdd<Item>(list);
    EXPECT_EQ(FindRecord<Item>(list, HandleOf(b)), b);
    EXPECT_EQ(FindRecord<Item>(list, HandleOf(a)), a);
    EXPECT_EQ(RecordOf(list.current), a); // a match becomes current
    EXPECT_EQ(FindRecord<Item>(list, 0), nullptr);
    EXPECT_EQ(FindRecord<Item>(list, HandleOf(b) + 8), nullptr);
    EXPECT_EQ(RecordOf(list.current), b); // a failed search leaves the cursor on the last record
    Handle gone = HandleOf(b);
    ASSERT_EQ(FindRecord<Item>(list, gone), b);
    ListDeleteCurrent(list);
    EXPECT_EQ(FindRecord<Item>(list, gone), nullptr); // a deleted record is not found again
    EXPECT_EQ(RecordOf(list.current), a);
    FreeList(list);
    EXPECT_EQ(ListCount(list), 0);
    EXPECT_EQ(FindRecord<Item>(list, HandleOf(a)), nullptr);
}

TEST(ObjectList, RecordsAreZeroedAndDestroyed)
{
    static int destroyed = 0;
    struct Owner {
        int value;
        std::string text;
        ~Owner() { ++destroyed; }
    };
    ObjectList list;
    Owner* o = ListAdd<Owner>(list);
    EXPECT_EQ(o->value, 0);
    EXPECT_TRUE(o->text.empty());
    o->text = std::string(100, 'x'); // owned memory must be released with the record
    ListAdd<Owner>(list);
    ListDeleteCurrent(list);
    EXPECT_EQ(destroyed, 1);
    FreeList(list);
    EXPECT_EQ(destroyed, 2);
}
