#pragma once
// A small doubly linked list of untyped data pointers. The list owns its
// nodes, never the data.

#include <cstdint>

class PLinkedListNode {
public:
    PLinkedListNode* GetNext() const { return m_Next; }
    PLinkedListNode* GetPrev() const { return m_Prev; }
    void* GetData() const { return m_Data; }

private:
    friend class PLinkedList;
    explicit PLinkedListNode(void* data) : m_Data(data) {}

    PLinkedListNode* m_Next = nullptr;
    PLinkedListNode* m_Prev = nullptr;
    void* m_Data;
};

class PLinkedList {
public:
    PLinkedList() = default;
    ~PLinkedList() { RemoveAll(); }
    PLinkedList(const PLinkedList&) = delete;
    PLinkedList& operator=(const PLinkedList&) = delete;

    PLinkedListNode* Append(void* data);
    // The node must belong to this list.
    void Remove(PLinkedListNode* node);
    void RemoveHead() { Remove(m_Head); }
    void RemoveAll();
    PLinkedListNode* GetHead() const { return m_Head; }
    PLinkedListNode* GetTail() const { return m_Tail; }
    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    PLinkedListNode* NodeAt(uint32_t index) const;

private:
    PLinkedListNode* m_Head = nullptr;
    PLinkedListNode* m_Tail = nullptr;
    uint32_t m_Count = 0;
};
