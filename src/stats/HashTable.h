// An open-addressing hash table over compact slots: linear probing from a
// slot's home (its hash modulo the number of slots), a power of two of slots,
// at most half of them used, and removal by moving the later slots of a run
// back, so that lookups stay short however many slots come and go.
//
// The table keeps no hashes and no keys of its own: what a slot holds is the
// business of its user, who describes it by `Traits`:
//
//   struct Traits {
//       using Slot = ...;                        // small, trivially copyable
//       static constexpr Slot kEmpty = ...;      // what an empty slot holds
//       static bool IsEmpty(const Slot&) noexcept;
//       static constexpr std::size_t kFirstSize; // slots at first, a power of two
//   };
//
// Lookups take `matches(slot)`, asked of occupied slots only; whatever moves
// slots (growth, removal) takes `hashOf(slot)`, the hash the slot was added
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvelle {

template <typename Traits> class CHashTable {
public:
    using Slot = typename Traits::Slot;
    static_assert((Traits::kFirstSize & (Traits::kFirstSize - 1)) == 0 && Traits::kFirstSize >= 2);

    std::size_t size() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }

    // The slot where a probe for `hash` begins, or nullptr while there are no
    // slots: what a lookup reads first.
    const Slot* Home(std::uint64_t hash) const noexcept {
        return m_slots.empty() ? nullptr : &m_slots[hash & Mask()];
    }

    // The occupied slot of `hash` that matches, or nullptr.
    template <typename Matches>
    const Slot* Find(std::uint64_t hash, Matches matches) const noexcept {
        if (m_count == 0)
            return nullptr;
        const std::size_t mask = Mask();
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (Traits::IsEmpty(slot))
                return nullptr;
            if (matches(slot))
                return &slot;
        }
    }

    // Makes room for one more slot, then gives the occupied slot of `hash`
    // that matches, or else the empty slot where a new one of that hash
    // belongs, which Occupy fills. The slot stays valid until the table
    // changes.
    template <typename Matches, typename HashOf>
    Slot& Probe(std::uint64_t hash, Matches matches, HashOf hashOf) {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow(hashOf);
        const std::size_t mask = Mask();
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (Traits::IsEmpty(slot) || matches(slot))
                return slot;
        }
    }
    // Makes room for `count` slots in all at once, so that adding that many
    // moves none of them again.
    template <typename HashOf> void Reserve(std::size_t count, HashOf hashOf) {
        while (count * 2 > m_slots.size())
            Grow(hashOf);
    }
    // Fills `place`, an empty slot that Probe gave, with `slot`.
    void Occupy(Slot& place, const Slot& slot) noexcept {
        place = slot;
        ++m_count;
    }
    // Adds `slot`, whose key the table does not hold, at `hash`.
    template <typename HashOf> void Add(std::uint64_t hash, const Slot& slot, HashOf hashOf) {
        Occupy(Probe(
                   hash, [](const Slot&) { return false; }, hashOf),
               slot);
    }

    // Takes the occupied slot of `hash` that matches out: what it held, or
    // nothing when none matches.
    template <typename Matches, typename HashOf>
    std::optional<Slot> Remove(std::uint64_t hash, Matches matches, HashOf hashOf) noexcept {
        if (m_count == 0)
            return std::nullopt;
        const std::size_t mask = Mask();
        std::size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            if (Traits::IsEmpty(m_slots[i]))
                return std::nullopt;
            if (matches(m_slots[i]))
                break;
        }
        const Slot removed = m_slots[i];
        m_slots[i] = Traits::kEmpty;
        --m_count;
        // Move later slots of the run back into the hole, so that no lookup
        // stops early at it: the slot at j may fill the hole at i unless its
        // home lies after i (cyclically, between i and j).
        for (std::size_t j = (i + 1) & mask; !Traits::IsEmpty(m_slots[j]); j = (j + 1) & mask) {
            const std::size_t home = hashOf(m_slots[j]) & mask;
            if (((j - home) & mask) >= ((j - i) & mask)) {
                m_slots[i] = m_slots[j];
                m_slots[j] = Traits::kEmpty;
                i = j;
            }
        }
        return removed;
    }

    // Calls `visit` with every occupied slot, in the order they lie.
    template <typename Visit> void ForEach(Visit visit) const {
        for (const Slot& slot : m_slots)
            if (!Traits::IsEmpty(slot))
                visit(slot);
    }
    // Empties the table and gives its memory back.
    void Clear() noexcept {
        std::vector<Slot>().swap(m_slots);
        m_count = 0;
    }

private:
    std::size_t Mask() const noexcept { return m_slots.size() - 1; }

    template <typename HashOf> void Grow(HashOf hashOf) {
        std::vector<Slot> slots(m_slots.empty() ? Traits::kFirstSize : m_slots.size() * 2,
                                Traits::kEmpty);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : m_slots) {
            if (Traits::IsEmpty(slot))
                continue;
            std::size_t i = hashOf(slot) & mask;
            while (!Traits::IsEmpty(slots[i]))
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        m_slots.swap(slots);
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

} // namespace orvelle
