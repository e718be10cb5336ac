#include "game/Hole.h"

ObjectSlot ObjectTable[kMaxObjectSlots] = {};
ObjGroup GroupTable[kMaxGroups] = {};
SortedGroup SortedGroupList[kMaxSortedGroups] = {};
int SortedGroupCount = 0;

// Placeholder: the texture cache's release and the hole tables' upkeep
// replace these; until then there is nothing cached to free.
void FreeTextureCache() {}
void DeleteTextureIfAny(unsigned*) {}
