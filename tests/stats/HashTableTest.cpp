#include "stats/HashTable.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <unordered_map>

namespace orvelle {
namespace {

// A key and its value in one slot; a value of kNoValue marks an empty slot,
// so that key 0 is an ordinary key.
constexpr std::uint32_t kNoValue = UINT32_MAX;
struct CPair {
    std::uint32_t key;
    std::uint32_t value;
};
struct CPairTraits {
    using Slot = CPair;
    static constexpr Slot kEmpty{0, kNoValue};
    static bool IsEmpty(const Slot& slot) noexcept { return slot.value == kNoValue; }
    static constexpr std::size_t kFirstSize = 4;
};

using HashFunction = std::uint64_t (*)(std::uint32_t);

// The table against std::unordered_map under random adds, updates, finds
// and removals, while it grows from a few slots to thousands: with hashes
// that spread the keys, with hashes that crowd them onto a few homes, and
// with homes at the table's end, whose runs wrap round to its start.
TEST(HashTableTest, AgreesWithAnUnorderedMapUnderChurn) {
    const struct {
        const char* name;
        HashFunction hash;
    } cases[] = {
        {"spread", [](std::uint32_t key) -> std::uint64_t { return key * 0x9E3779B97F4A7C15ull; }},
        {"crowded", [](std::uint32_t key) -> std::uint64_t { return key % 13; }},
        {"at the end",
         [](std::uint32_t key) -> std::uint64_t { return ~std::uint64_t{0} - key % 5; }},
        {"one home", [](std::uint32_t) -> std::uint64_t { return 42; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HashFunction hash = c.hash;
        const auto hashOf = [hash](const CPair& slot) { return hash(slot.key); };
        CHashTable<CPairTraits> table;
        std::unordered_map<std::uint32_t, std::uint32_t> model;
        const auto find = [&](std::uint32_t key) {
            return table.Find(hash(key), [key](const CPair& slot) { return slot.key == key; });
        };
        // Compares every key that can occur and the whole contents.
        const auto agree = [&](std::uint32_t keys) {
            for (std::uint32_t key = 0; key < keys; ++key) {
                const CPair* found = find(key);
                const auto expected = model.find(key);
                ASSERT_EQ(found != nullptr, expected != model.end()) << key;
                if (found) {
                    ASSERT_EQ(found->value, expected->second) << key;
                }
            }
            std::map<std::uint32_t, std::uint32_t> held;
            table.ForEach(
                [&](const CPair& slot) { EXPECT_TRUE(held.emplace(slot.key, slot.value).second); });
            ASSERT_EQ(held, (std::map<std::uint32_t, std::uint32_t>(model.begin(), model.end())));
        };
        std::uint32_t state = 2463534242u;
        const auto next = [&] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        const std::uint32_t one = c.hash(0) == c.hash(1) && c.hash(1) == c.hash(2) ? 300 : 3000;
        for (std::uint32_t phase = 1; phase <= 3; ++phase) {
            // Keys come from a range that widens, so that the table grows.
            const std::uint32_t keys = one * phase;
            for (int step = 0; step < 20000; ++step) {
                const std::uint32_t key = next() % keys;
                const std::uint32_t choice = next() % 8;
                if (choice < 4) { // add, or update what is there
                    const std::uint32_t value = next() % 1000;
                    CPair& slot = table.Probe(
                        hash(key), [key](const CPair& s) { return s.key == key; }, hashOf);
                    if (CPairTraits::IsEmpty(slot))
                        table.Occupy(slot, {key, value});
                    else
                        slot.value = value;
                    model[key] = value;
                } else if (choice < 7) {
                    const std::optional<CPair> removed = table.Remove(
                        hash(key), [key](const CPair& s) { return s.key == key; }, hashOf);
                    const auto expected = model.find(key);
                    ASSERT_EQ(removed.has_value(), expected != model.end()) << key;
                    if (removed) {
                        EXPECT_EQ(removed->key, key);
                        EXPECT_EQ(removed->value, expected->second);
                        model.erase(expected);
                    }
                } else {
                    const CPair* found = find(key);
                    ASSERT_EQ(found != nullptr, model.count(key) == 1) << key;
                }
                ASSERT_EQ(table.size(), model.size());
                ASSERT_EQ(table.empty(), model.empty());
                if (step % 5000 == 4999)
                    agree(keys);
            }
        }
        // Emptied one by one, the table holds nothing and finds nothing.
        for (std::uint32_t key = 0; key < one * 3; ++key) {
            const bool held = model.erase(key) == 1;
            ASSERT_EQ(table
                          .Remove(
                              hash(key), [key](const CPair& s) { return s.key == key; }, hashOf)
                          .has_value(),
                      held);
        }
        EXPECT_TRUE(table.empty());
        agree(one * 3);
        table.Clear();
        EXPECT_EQ(table.Home(0), nullptr);
    }
}

// The table grows before it is more than half full, whatever the hashes.
TEST(HashTableTest, StaysAtMostHalfFull) {
    CHashTable<CPairTraits> table;
    const auto hashOf = [](const CPair& slot) -> std::uint64_t { return slot.key; };
    for (std::uint32_t key = 0; key < 1000; ++key) {
        table.Add(key, {key, key}, hashOf);
        // The slots are a power of two at least twice the count: a probe
        // for hash h and for h plus that many begins at the same slot.
        std::size_t slots = CPairTraits::kFirstSize;
        while (table.Home(slots) != table.Home(0))
            slots *= 2;
        EXPECT_GE(slots, 2 * table.size()) << key;
    }
}

} // namespace
} // namespace orvelle
