/*
 * Keeps head, tail and count in step while nodes come and go: an empty list has both ends null,
 * and the outer links of the end nodes are null. A node pointer handed out stays valid until that
 * node is removed.
 */
#include "foundation/plinkedlist.h"

PLinkedListNode* PLinkedList::Append(void* data)
{
    PLinkedListNode* node = new PLinkedListNode(data);
    node->m_Prev = m_Tail;
    if (m_Tail)
        m_Tail->m_Next = node;
    else
        m_Head = node;
    m_Tail = node;
    ++m_Count;
    return node;
}

void PLinkedList::Remove(PLinkedListNode* node)
{
    if (!node)
        return;
    if (node == m_Head && node == m_Tail) {
        m_Head = m_Tail = nullptr;
    } else if (node == m_Head) {
        m_Head = node->m_Next;
        m_Head->m_Prev = nullptr;
    } else if (node == m_Tail) {
        m_Tail = node->m_Prev;
        m_Tail->m_Next = nullptr;
    } else {
        node->m_Prev->m_Next = node->m_Next;
        node->m_Next->m_Prev = node->m_Prev;
    }
    --m_Count;
    delete node;
}

void PLinkedList::RemoveAll()
{
    while (m_Head)
        Remove(m_Head);
}

PLinkedListNode* PLinkedList::NodeAt(uint32_t index) const
{
    PLinkedListNode* node = m_Head;
    // The walk stops at the end of the chain, so an index at or past the count gives null.
    while (node && index--)
        node = node->m_Next;
    return node;
}
