// phBaseNode hierarchies and phFile.
#include "core/phBaseNode.h"
#include "core/phFile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Node with a text label and a live count, so the tests can spell an order as a string and the
// fixture can tell whether each node was destroyed. The count goes up in both constructors and
// down in the destructor, so it equals the number of Bones in existence.
class Bone : public phNode<Bone> {
public:
    static inline int alive = 0;

    explicit Bone(const char* label) : m_label(label) {
        alive++;
        // Find looks a node up by the CRC of its name, so the name must be the same text as the
        // label.
        SetName(label);
    }
    // Clones run the same destructor as other nodes, so a copy has to count itself too; otherwise
    // five clones beside five sources would show as 5, not 10.
    Bone(const Bone& other) : phNode<Bone>(other), m_label(other.m_label) { alive++; }
    ~Bone() override { alive--; }

    // Records each pair it is handed: a clone's node and its source node.
    void VisitClonePairs(phBaseNode* other) override {
        // The cast holds because the trees here contain only Bones. Writing the pair before the
        // base call, which goes on to the children, gives parent-first text.
        pairs += m_label + "=" + static_cast<Bone*>(other)->m_label + " ";
        phBaseNode::VisitClonePairs(other);
    }
    static inline std::string pairs;

    void WriteTree(phFile& file, const char* prefix) const override {
        file.Print("%s%s\n", prefix, m_label.c_str());
        // The base call passes a longer prefix to the children, three more spaces for each level.
        phBaseNode::WriteTree(file, prefix);
    }

    std::string m_label;
};

// Makes a child under `parent` held only by the parent.
Bone* Child(Bone* parent, const char* label, bool addFirst = false) {
    Bone* bone = new Bone(label);
    // The count goes 1, 2, 1: the creator's reference, the parent's added, the creator's dropped.
    // Releasing before attaching would destroy the node. The returned pointer owns nothing and is
    // good only while something holds the node.
    bone->Attach(parent, addFirst);
    bone->Release();
    return bone;
}

std::string Children(const Bone* parent) {
    std::string out;
    for (const Bone* c = parent->GetChild(); c; c = c->GetSibling()) out += c->m_label;
    return out;
}

std::string PostOrder(const Bone* root) {
    std::string out;
    // GetNext does not stop at the root of a subtree (after A in SmallTree it gives B), so the
    // loop ends itself, once the root's own label has been added.
    for (const Bone* node = root->GetFirst();; node = node->GetNext()) {
        out += node->m_label + " ";
        if (node == root) break;
    }
    return out;
}

// Root R with children A (with A1) and B.
Bone* SmallTree() {
    // The caller receives the creator's reference to the root and has to release it; that takes
    // the children down too, unless something else holds them.
    Bone* r = new Bone("R");
    Bone* a = Child(r, "A");
    Child(a, "A1");
    Child(r, "B");
    return r;
}

class PhBaseNodeTest : public ::testing::Test {
protected:
    void SetUp() override { Bone::alive = 0; }
    void TearDown() override { EXPECT_EQ(Bone::alive, 0) << "a node leaked"; }
};

}  // namespace

TEST_F(PhBaseNodeTest, AttachOrderAndAddFirst) {
    Bone* root = new Bone("R");
    Child(root, "a");
    Bone* b = Child(root, "b");
    Child(root, "c");
    EXPECT_EQ(Children(root), "abc");
    Child(root, "d", true);
    EXPECT_EQ(Children(root), "dabc");
    EXPECT_EQ(b->GetParent(), root);
    EXPECT_EQ(b->GetRefCount(), 1u);  // only the parent holds it
    root->Release();
}

TEST_F(PhBaseNodeTest, DetachKeepsTheOthersInOrder) {
    Bone* root = new Bone("R");
    Child(root, "a");
    Bone* b = Child(root, "b");
    Child(root, "c");
    // Detach drops the parent's reference, which is b's only one, so the test takes its own first
    // to keep b usable.
    b->AddRef();
    b->Detach();
    EXPECT_EQ(Children(root), "ac");
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(b->GetSibling(), nullptr);
    EXPECT_EQ(Bone::alive, 4);
    // Moving a node to another parent takes its reference along.
    Bone* c = root->GetChild()->GetSibling();
    c->Attach(b);
    EXPECT_EQ(Children(root), "a");
    EXPECT_EQ(Children(b), "c");
    EXPECT_EQ(c->GetRefCount(), 1u);
    b->Release();  // b and the c it holds go
    EXPECT_EQ(Bone::alive, 2);
    // Detaching a node only its parent holds deletes it.
    root->GetChild()->Detach();
    // Only the root is left, held by the reference from its creation.
    EXPECT_EQ(Bone::alive, 1);
    root->Release();
}

TEST_F(PhBaseNodeTest, PostOrderWalkAndFind) {
    Bone* r = SmallTree();
    EXPECT_EQ(PostOrder(r), "A1 A B R ");
    EXPECT_EQ(r->GetNext(), nullptr);
    Bone* a = r->GetChild();
    EXPECT_EQ(PostOrder(a), "A1 A ");

    EXPECT_EQ(r->Find(phCRCText("B"))->m_label, "B");
    EXPECT_EQ(r->Find(phCRCText("R")), r);
    EXPECT_EQ(r->Find(phCRCText("nothing")), nullptr);
    EXPECT_EQ(a->Find(phCRCText("B")), nullptr);  // outside the subtree
    // Two nodes with one name: the first in post-order wins.
    Child(a->GetChild(), "B");
    // The walk is now B A1 A B R, so the B under A1 is met before the one under R.
    EXPECT_EQ(r->Find(phCRCText("B"))->GetParent()->m_label, "A1");
    r->Release();
}

TEST_F(PhBaseNodeTest, CopyClonesTheHierarchy) {
    Bone* source = SmallTree();
    Child(source->GetChild()->GetSibling(), "B1");  // three levels
    Bone* copy = static_cast<Bone*>(source->CreateClone());
    EXPECT_EQ(PostOrder(copy), "A1 A B1 B R ");
    EXPECT_EQ(PostOrder(source), "A1 A B1 B R ");
    EXPECT_EQ(copy->GetRefCount(), 1u);
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetNameId(), source->GetNameId());
    // Advancing both walks together relies on the two hierarchies having the same shape, as
    // compared above; reaching the source root ends both.
    for (Bone *s = source->GetFirst(), *c = copy->GetFirst();; s = s->GetNext(), c = c->GetNext()) {
        EXPECT_NE(s, c);
        EXPECT_EQ(c->GetRefCount(), 1u);
        if (s == source) break;
    }
    EXPECT_EQ(Bone::alive, 10);
    // The clone and its source walked in step, child by child.
    Bone::pairs.clear();
    copy->VisitClonePairs(source);
    EXPECT_EQ(Bone::pairs, "R=R A=A A1=A1 B=B B1=B1 ");
    source->Release();
    EXPECT_EQ(Bone::alive, 5);
    EXPECT_EQ(PostOrder(copy), "A1 A B1 B R ");
    copy->Release();
}

TEST_F(PhBaseNodeTest, ReleasingTheRootSparesNodesHeldElsewhere) {
    Bone* r = SmallTree();
    Bone* a = r->GetChild();
    a->AddRef();  // someone else holds A (and, through it, A1)
    r->Release();
    EXPECT_EQ(Bone::alive, 2);
    // A outlives its parent but is marked as no longer alive, and its links are cleared so that
    // they do not point at destroyed nodes.
    EXPECT_FALSE(a->IsAlive());
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetSibling(), nullptr);
    EXPECT_EQ(Children(a), "A1");
    a->Release();
}

TEST_F(PhBaseNodeTest, WriteTreeIndentsEachLevel) {
    Bone* r = SmallTree();
    char path[] = "/tmp/phnodeXXXXXX";
    // mkstemp fills in the X's in place, so path has to be a writable array. The descriptor it
    // opens is closed at once because WriteTreeFile opens the file by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    r->WriteTreeFile(path);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "R\n   A\n      A1\n   B\n");
    std::remove(path);

    r->WriteTreeFile("/nonexistent-folder/tree.txt");  // writes nothing, no harm
    r->Release();
}

TEST(PhFile, ForwardsToTheStream) {
    char path[] = "/tmp/phfileXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // Declared before the file so that it is destroyed after it: the stream may use this
        // buffer until it is closed.
        char buffer[256];
        phFile file(path, "w+", buffer, sizeof buffer);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.Print("%d-%s\n", 42, "pin"), 7);
        EXPECT_EQ(file.PutChar('Z'), 'Z');
        const int words[2] = {7, -9};
        EXPECT_EQ(file.Write(words, sizeof(int), 2), 2u);
        EXPECT_EQ(file.Flush(), 0);
        // Seven characters of text and the 'Z' make 8, plus the two ints.
        EXPECT_EQ(file.Tell(), 8 + static_cast<long>(sizeof words));

        file.Rewind();
        char line[32];
        ASSERT_NE(file.GetString(line, sizeof line), nullptr);
        EXPECT_STREQ(line, "42-pin\n");
        EXPECT_EQ(file.GetChar(), 'Z');
        EXPECT_EQ(file.UngetChar('Y'), 'Y');
        EXPECT_EQ(file.GetChar(), 'Y');
        int back[2] = {0, 0};
        // Reading the pushed-back 'Y' brought the position back to just after the 'Z', where the
        // ints begin.
        EXPECT_EQ(file.Read(back, sizeof(int), 2), 2u);
        EXPECT_EQ(back[1], -9);
        // Reading exactly to the end does not set the end-of-file state; it takes this further
        // read, so Eof is checked after it.
        EXPECT_EQ(file.GetChar(), EOF);
        EXPECT_NE(file.Eof(), 0);
        // Seeking also clears the end-of-file state. Offset 1 is the '2' of "42-pin".
        EXPECT_EQ(file.Seek(1, SEEK_SET), 0);
        EXPECT_EQ(file.GetChar(), '2');
    }
    phFile missing;
    EXPECT_EQ(missing.Open("/nonexistent-folder/x", "r"), nullptr);
    EXPECT_FALSE(missing.IsOpen());
    std::remove(path);
}
