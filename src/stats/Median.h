// The median of a list of numbers, as the reports give it: the middle value
// of the list in order, or of an even number of values the mean of the two
// middle ones, (lower + upper) / 2 in doubles.
#pragma once

#include "platform/Kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvelle {

// The plain form: a selection that reorders `values`, which are not empty.
template <class Value> double MedianBySelection(std::vector<Value>& values) {
    const std::size_t high = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(high),
                     values.end());
    const double upper = static_cast<double>(values[high]);
    if (values.size() % 2 != 0)
        return upper;
    const double lower = static_cast<double>(
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(high)));
    return (lower + upper) / 2;
}

// The same by the values' bit patterns, in time linear in their number: a
// count of the values by the top bits of a key that orders as the values do,
// then the same by the next bits within the group of the middle ones, and so
// on, the values left being copied aside. `values` are left as they
// are and are not empty.
//
// Doubles are not NaN; -0 and +0 are equal values of two patterns, of which
// the selection above gives whichever it happens to meet: for a list that
// holds a -0, nothing, so that the caller takes the plain form.
std::optional<double> MedianByBits(std::span<const double> values);
double MedianByBits(std::span<const std::uint64_t> values);

// Appends `value` to a list kept for a median, which grows fourfold: a long
// list is copied a third as much as one that doubles, and the room that it
// does not fill yet is not written, and takes no memory of the machine.
template <class Value> ORVELLE_NOINLINE void GrowForMedian(std::vector<Value>& list) {
    list.reserve(std::max<std::size_t>(256, list.capacity() * 4));
}
template <class Value> ORVELLE_INLINE void AppendForMedian(std::vector<Value>& list, Value value) {
    if (list.size() == list.capacity()) [[unlikely]]
        GrowForMedian(list);
    list.push_back(value);
}

// The median of the values by the form that costs less for their number.
double MedianOfRates(std::vector<double>& values);             // reorders them
double MedianOfLengths(std::span<const std::uint64_t> values); // copies the few

} // namespace orvelle
