// The red-black tree driven by an arbitrary script of inserts, removals,
// key moves, relinks and lookups, checked against std::map after every step.
// Input: three bytes per step: the operation and a 16-bit key.
#include "core/phTree.h"

#include <cstdint>
#include <map>

// Each step applies one operation to the tree and to a map from key to node pointer, and traps
// when a result, the count or the tree's own check disagrees. One removed node can be carried
// across steps in `held`, under the script's own reference, until a later step relinks it or the
// end releases it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    typedef phTree<int, int> Tree;
    Tree tree;
    std::map<int, Tree::phTreeNode*> model;
    Tree::phTreeNode* held = nullptr;
    for (size_t at = 0; at + 3 <= size; at += 3) {
        int op = data[at] % 6;
        // The cast makes the key signed, so bytes FF FF give -1 and not 65535.
        int key = static_cast<int16_t>(data[at + 1] | (data[at + 2] << 8));
        bool existed;
        switch (op) {
            case 0: {
                Tree::phTreeNode* node = tree.Insert(key, key, existed);
                if (existed != (model.count(key) != 0)) __builtin_trap();
                model[key] = node;
                break;
            }
            case 1: {
                // Taking the next key at or above makes removals hit often: with 5 and 9 stored,
                // key 6 removes 9.
                auto it = model.lower_bound(key);
                if (it == model.end()) break;
                tree.Remove(it->second);
                model.erase(it);
                break;
            }
            case 2: {
                auto it = model.lower_bound(key);
                if (it == model.end()) break;
                Tree::phTreeNode* node = it->second;
                // The entry leaves the model before the count, so moving a node to the key it
                // already has must succeed.
                model.erase(it);
                bool taken = model.count(key) != 0;
                Tree::phTreeNode* moved = tree.ReplaceKey(node, key);
                if (taken != (moved == nullptr)) __builtin_trap();
                if (moved) model[key] = moved;
                break;
            }
            case 3: {
                if (held) {
                    held->Unkill();
                    Tree::phTreeNode* linked = tree.Insert(held, key);
                    if ((linked == nullptr) != (model.count(key) != 0)) __builtin_trap();
                    if (linked) model[key] = linked;
                    // The script's reference is dropped whether or not the key was free.
                    held->Release();
                    held = nullptr;
                } else {
                    auto it = model.lower_bound(key);
                    if (it == model.end()) break;
                    held = it->second;
                    // The reference is taken before Remove so that `held` stays valid after the
                    // unlinking.
                    held->AddRef();
                    tree.Remove(held);
                    model.erase(it);
                }
                break;
            }
            case 4: {
                auto it = model.lower_bound(key);
                if (tree.FindGreaterEqual(key) != (it == model.end() ? nullptr : it->second)) __builtin_trap();
                break;
            }
            default:
                // Clearing only on multiples of 50 lets the tree grow between clears.
                if (key % 50 == 0) {
                    tree.RemoveAll();
                    model.clear();
                }
                break;
        }
        if (!tree.SanityCheck() || tree.GetCount() != static_cast<int>(model.size())) __builtin_trap();
    }
    Tree::phTreeNode* node = tree.Minimum();
    for (const auto& entry : model) {
        // Moved nodes keep the element they were made with.
        if (node != entry.second || node->GetKey() != entry.first) __builtin_trap();
        node = node->Next();
    }
    // A node left after the map's last entry means the walk ran too long.
    if (node) __builtin_trap();
    if (held) held->Release();
    return 0;
}
