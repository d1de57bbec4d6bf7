/*
 * Checks the name hash, the tree map and the inline string against fixed values, a std::map model
 * and short traced edits. The map and string tests hand each container a TrackingAllocator, which
 * counts live blocks, refuses a request on demand and remembers who asked; it is declared first
 * and so outlives them. The random map test applies the same edit to map and model, then lets
 * IsBalanced climb to the root and BlackHeight check the shape below it.
 */
#include <gmock/gmock.h>

#include <map>
#include <random>

#include "filesystem/support/FileName.h"
#include "filesystem/support/Map.h"
#include "filesystem/support/String.h"
#include "tests/support/TestHost.h"

namespace FileSystem {
namespace {

using Testing::TrackingAllocator;
using NumberMap = Map<unsigned, "unsigned int">;

// The ids are literals, not recomputed, so any change to the hash shows here. Two spellings of one
// path share an id because case and slashes are folded before hashing.
TEST(FileName, KeepsTheIdsThatStoredFilesRelyOn) {
    EXPECT_EQ(HashFileName("version.pcfg"), 0x58bd2aea0a9978b9u);
    EXPECT_EQ(HashFileName("Data\\Map.PAK"), 0x293f2ec397f8d489u);
    EXPECT_EQ(HashFileName("data/map.pak"), 0x293f2ec397f8d489u);
    EXPECT_EQ(HashFileName("\xC3\xA9"), 0xffc2f0a6a4a85da8u);
    EXPECT_EQ(HashFileName(""), 0x4E67C6A7u);
    EXPECT_EQ(HashFileName(nullptr), 0u);
}

TEST(FileName, FoldsOnlyCapitalsAndBackslashes) {
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so a range check that is off by one
    // would change them. The name is an array because it is folded in place.
    char name[] = "@AZ[\\b\xC3";
    EXPECT_TRUE(NormalizeFileName(name));
    EXPECT_STREQ(name, "@az[/b\xC3");
    EXPECT_FALSE(NormalizeFileName(nullptr));
}

// The subtree's black height, or -1 when it breaks a rule of red-black trees.
int BlackHeight(const IdTree::Node* node, const IdTree::Node* parent) {
    if (!node) return 0;
    // The root comes with a null parent, so one test refuses both a red root and a red child of a
    // red node.
    if (node->parent != parent || (node->red && (!parent || parent->red))) return -1;
    const int left = BlackHeight(node->child[IdTree::kLeft], node);
    // A broken right side returns -1, which never equals a left height of 0 or more, so this also
    // passes that failure up.
    if (left < 0 || left != BlackHeight(node->child[IdTree::kRight], node)) return -1;
    return left + !node->red;
}

bool IsBalanced(const NumberMap& map) {
    // An empty map has no first node; the root stays null, its height is 0 and the map counts as
    // balanced.
    const IdTree::Node* root = map.First();
    while (root && root->parent) root = root->parent;
    return BlackHeight(root, nullptr) >= 0;
}

TEST(Map, AgreesWithStdMapStaysBalancedAndNeverMovesValues) {
    struct Expected {
        unsigned value;
        unsigned* address;
    };
    TrackingAllocator allocator;
    NumberMap map(allocator);
    std::map<FileId, Expected> model;
    // The fixed seed makes a failure come back at the same step.
    std::mt19937 random(1);

    for (unsigned step = 0; step < 60000; ++step) {
        // With 400 possible keys, edits often meet a key that is present. The multiplier is odd,
        // so different numbers never share a key.
        const FileId key = random() % 400 * 0x9E3779B97F4A7C15;  // spread over all 64 bits
        const bool known = model.contains(key);
        // Steps 9000 to 11999, and every fourth such run, do nothing but erase, which shrinks the
        // tree far down.
        const bool draining = step / 3000 % 4 == 3;
        if (draining || random() % 3 == 0) {
            // The key may be absent, so Erase must also accept what FindNode returns for a miss.
            map.Erase(map.FindNode(key));
            model.erase(key);
        } else if (random() % 2) {
            unsigned* address = map.Insert(key, step);
            ASSERT_EQ(address == nullptr, known);
            model.insert({key, {step, address}});
        } else {
            unsigned* address = map.Set(key, step);
            // A known key keeps the address first recorded, so a Set that moved the value fails in
            // a later walk.
            model[key] = {step, known ? model[key].address : address};
        }

        ASSERT_TRUE(IsBalanced(map)) << step;
        if (step % 16 != 0) continue;
        NumberMap::Node* node = map.First();
        for (const auto& [id, expected] : model) {
            ASSERT_TRUE(node && node->key == id && node->value == expected.value && &node->value == expected.address);
            node = NumberMap::Next(node);
        }
        ASSERT_EQ(node, nullptr);
    }
    EXPECT_EQ(allocator.LiveBlocks(), model.size());
    EXPECT_TRUE(allocator.WasAskedBy("FileSystem::Map<unsigned __int64,unsigned int>::Set"));
    EXPECT_TRUE(allocator.WasAskedBy("FileSystem::Map<unsigned __int64,unsigned int>::Insert"));
}

// One search ends before the other wherever the trees differ in depth, or one lacks the key.
TEST(Map, FindsAKeyAlongsideAnotherMapAsEachWouldAlone) {
    using FlagMap = Map<bool, "bool">;
    TrackingAllocator allocator;
    const auto key = [](unsigned number) { return number * 0x9E3779B97F4A7C15; };
    for (const auto& [hereCount, thereCount] : {std::pair{0u, 0u}, {0u, 300u}, {1u, 300u}, {300u, 1u}, {300u, 40u}}) {
        NumberMap here(allocator);
        FlagMap there(allocator);
        for (unsigned number = 0; number < hereCount; ++number) here.Insert(key(number), number);
        // This map holds even numbers alone: with 300 entries against 40, number 4 is in both, 5
        // in the first and 400 in neither.
        for (unsigned number = 0; number < thereCount; ++number) there.Insert(key(number * 2), true);
        for (unsigned number = 0; number < 700; ++number) {
            const auto [value, flag] = here.FindAlongside(there, key(number));
            ASSERT_EQ(value, here.Find(key(number))) << hereCount << " " << thereCount << " " << number;
            ASSERT_EQ(flag, there.Find(key(number))) << hereCount << " " << thereCount << " " << number;
        }
    }
}

TEST(Map, AFailedAllocationChangesNothing) {
    TrackingAllocator allocator;
    NumberMap map(allocator);
    allocator.FailRequest(1);
    EXPECT_EQ(map.Set(1, 1), nullptr);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(String, StaysInlineAndThenGrowsInSteps) {
    TrackingAllocator allocator;
    String<12> text(allocator);
    // Eleven characters and the terminator fill the 12 inline places. One more character needs 13,
    // hence 24; the final 27 and a terminator need 28, hence 36.
    EXPECT_TRUE(text.Append("eleven char"));
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
    EXPECT_TRUE(text.AppendChar('s'));
    EXPECT_EQ(text.Capacity(), 24u);
    EXPECT_TRUE(text.AppendAll({" and", std::string_view(" a few more\0never", 17)}));
    EXPECT_EQ(text.View(), "eleven chars and a few more");
    EXPECT_EQ(text.Capacity(), 36u);
    EXPECT_TRUE(allocator.WasAskedBy("FileSystem::String<12>::Reserve"));
}

TEST(String, AFailedAppendKeepsTheOldTextWhole) {
    TrackingAllocator allocator;
    String<4> text(allocator);
    text.Assign("a");
    allocator.FailRequest(1);
    EXPECT_FALSE(text.Append("bcdef"));
    // One character plus UINT32_MAX wraps 32 bits, so the sum must not be taken for a small size.
    EXPECT_FALSE(text.Append("b", UINT32_MAX));
    EXPECT_FALSE(text.Append(nullptr, 1));
    EXPECT_TRUE(text.Append(nullptr, 0));
    EXPECT_STREQ(text.Text(), "a");
}

TEST(String, TakesPiecesOfItself) {
    TrackingAllocator allocator;
    String<4> text(allocator);
    text.Assign("abc;defgh");
    text.EraseFront(3);
    EXPECT_STREQ(text.Text(), "defgh");
    // The source lies inside the string being assigned, and 100 is an upper bound: copying ends at
    // the terminator.
    text.Assign(text.Text() + 1, 100);
    EXPECT_EQ(text.View(), "efgh");
    text.Assign(text.Text(), 3);
    EXPECT_STREQ(text.Text(), "efg");
    text.EraseFront(UINT32_MAX);
    EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
}  // namespace FileSystem
