// An intrusive circular doubly linked list: a head node links to itself when
// empty; records embed a SND_LINK and are reached back through `data`.
#ifndef SND_LIST_H
#define SND_LIST_H

struct SND_LINK {
    SND_LINK* next = nullptr;
    SND_LINK* prev = nullptr;
    void* data = nullptr;
};

inline void snd_list_init(SND_LINK* head) {
    head->next = head;
    head->prev = head;
}

inline bool snd_list_empty(const SND_LINK* head) { return !head->next || head->next == head; }

// Inserts `node` before `at` (at the tail when `at` is the head).
inline void snd_list_insert_before(SND_LINK* at, SND_LINK* node) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

inline void snd_list_add_tail(SND_LINK* head, SND_LINK* node) { snd_list_insert_before(head, node); }

// Unlinks `node` and leaves it linked to itself (safe to remove twice).
inline void snd_list_remove(SND_LINK* node) {
    if (node->next && node->prev) {
        node->prev->next = node->next;
        node->next->prev = node->prev;
    }
    node->next = node;
    node->prev = node;
}

inline int snd_list_count(const SND_LINK* head) {
    int n = 0;
    if (!head->next) return 0;
    for (const SND_LINK* l = head->next; l != head; l = l->next) n++;
    return n;
}

#endif
