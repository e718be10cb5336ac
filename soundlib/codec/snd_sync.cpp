/*
 * Keeps sync points in a doubly linked list ordered by offset, between two sentinels embedded in
 * the list structure itself. snd_sync_list_init must run before a list is used, since insertion
 * and the walks rely on the sentinels being linked. The first and last points link back into the
 * structure, so a list is handed over with snd_sync_list_move, not by copying its bytes. The list
 * owns its points and frees them when cleared.
 */
#include "codec/snd_sync.h"

#include <new>

#include "system/system_error.h"
#include "system/system_memory.h"
#include "system/system_string.h"

static const char kSndSource[] = "snd_sync";

void snd_sync_list_init(SND_SYNCLIST* list) {
    list->head = SND_SYNCPOINT();
    list->tail = SND_SYNCPOINT();
    snd_strcpy_field(list->head.name, sizeof(list->head.name), "head");
    snd_strcpy_field(list->tail.name, sizeof(list->tail.name), "tail");
    list->head.offset = 0;
    list->tail.offset = 0xFFFFFFFFu;
    // Sentinels carry themselves as data like ordinary points, so a seek that runs off the end
    // yields the tail without a special case.
    list->head.link.data = &list->head;
    list->tail.link.data = &list->tail;
    list->head.link.prev = nullptr;
    list->head.link.next = &list->tail.link;
    list->tail.link.prev = &list->head.link;
    list->tail.link.next = nullptr;
    list->cursor = &list->tail;
}

// Copies the name, a null one as empty. The cursor is left alone, so a new point ahead of it is
// not picked up until the next seek.
SND_SYNCPOINT* snd_sync_list_add(SND_SYNCLIST* list, unsigned int offset, const char* name, int id) {
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_SYNCPOINT)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    SND_SYNCPOINT* p = new (mem) SND_SYNCPOINT();
    p->link.data = p;
    p->id = id;
    p->offset = offset;
    snd_strcpy_field(p->name, sizeof(p->name), name ? name : "");
    // Stops at the tail or at the first offset not below the new one: 150 goes between 100 and
    // 200. A neighbour exists on both sides even in an empty list, so linking needs no null
    // checks.
    SND_LINK* at = list->head.link.next;
    while (at != &list->tail.link && static_cast<SND_SYNCPOINT*>(at->data)->offset < offset) at = at->next;
    p->link.next = at;
    p->link.prev = at->prev;
    at->prev->next = &p->link;
    at->prev = &p->link;
    return p;
}

// The first match in offset order wins when ids repeat; null when there is none.
SND_SYNCPOINT* snd_sync_list_find_id(SND_SYNCLIST* list, int id) {
    for (SND_LINK* l = list->head.link.next; l != &list->tail.link; l = l->next) {
        SND_SYNCPOINT* p = static_cast<SND_SYNCPOINT*>(l->data);
        if (p->id == id) return p;
    }
    return nullptr;
}

void snd_sync_list_clear(SND_SYNCLIST* list) {
    SND_LINK* l = list->head.link.next;
    while (l && l != &list->tail.link) {
        // The next link is read before its point is freed.
        SND_LINK* next = l->next;
        SND_MEM_FREE(l->data);
        l = next;
    }
    list->head.link.next = &list->tail.link;
    list->tail.link.prev = &list->head.link;
    list->cursor = &list->tail;
}

int snd_sync_list_count(const SND_SYNCLIST* list) {
    int n = 0;
    for (const SND_LINK* l = list->head.link.next; l && l != &list->tail.link; l = l->next) n++;
    return n;
}

void snd_sync_list_move(SND_SYNCLIST* to, SND_SYNCLIST* from) {
    snd_sync_list_clear(to);
    // Only the two ends are relinked; the points between stay as they are. For an empty `from` the
    // first link would be its own tail sentinel, which must not enter `to`.
    if (from->head.link.next != &from->tail.link) {
        SND_LINK* first = from->head.link.next;
        SND_LINK* last = from->tail.link.prev;
        to->head.link.next = first;
        first->prev = &to->head.link;
        to->tail.link.prev = last;
        last->next = &to->tail.link;
        from->head.link.next = &from->tail.link;
        from->tail.link.prev = &from->head.link;
    }
    from->cursor = &from->tail;
    // No unsigned offset is below 0, so this sets the cursor to the first point, or to the tail of
    // an empty list.
    snd_sync_list_seek(to, 0);
}

void snd_sync_list_seek(SND_SYNCLIST* list, unsigned int offset) {
    SND_LINK* l = list->head.link.next;
    while (l != &list->tail.link && static_cast<SND_SYNCPOINT*>(l->data)->offset < offset) l = l->next;
    list->cursor = static_cast<SND_SYNCPOINT*>(l->data);
}
