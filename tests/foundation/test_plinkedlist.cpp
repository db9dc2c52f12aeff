/*
 * Drives one list of pointers to stack integers through appends and removals at the head, middle
 * and tail, and checks after the steps that links, ends and count still agree.
 */
#include <gtest/gtest.h>

#include "foundation/plinkedlist.h"

namespace {

TEST(PLinkedList, AppendRemoveAndWalk)
{
    int a, b, c;
    PLinkedList list;
    EXPECT_EQ(list.NodeAt(0), nullptr);
    PLinkedListNode* na = list.Append(&a);
    EXPECT_EQ(list.GetHead(), na);
    EXPECT_EQ(list.GetTail(), na);
    list.Remove(na);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);

    na = list.Append(&a);
    PLinkedListNode* nb = list.Append(&b);
    PLinkedListNode* nc = list.Append(&c);
    list.Remove(nb);
    EXPECT_EQ(na->GetNext(), nc);
    EXPECT_EQ(nc->GetPrev(), na);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.NodeAt(1), nc);
    EXPECT_EQ(list.NodeAt(2), nullptr);  // the count as index

    // nb is already gone, so dropping na leaves nc as the sole node: it must become the head and
    // lose its link back to na.
    list.RemoveHead();
    EXPECT_EQ(list.GetHead(), nc);
    EXPECT_EQ(nc->GetPrev(), nullptr);
    list.Append(&a);
    list.Remove(list.GetTail());
    EXPECT_EQ(list.GetTail(), nc);
    EXPECT_EQ(nc->GetNext(), nullptr);

    a = 1;
    list.Append(&a);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(a, 1);  // data untouched
}

}  // namespace
