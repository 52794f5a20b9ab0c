// A count scaled to the 16-bit range of a progress bar.
#pragma once

#include <cstdint>

namespace orvelle {

// Scales a count that may not fit the progress bar's 16-bit range.
class CProgressScale {
public:
    explicit CProgressScale(std::uint64_t maximum = 0) noexcept
        : m_divisor(maximum > 0xFFFF ? (maximum + 0xFFFE) / 0xFFFF : 1) {}
    std::uint16_t operator()(std::uint64_t value) const noexcept {
        const std::uint64_t scaled = value / m_divisor;
        return static_cast<std::uint16_t>(scaled > 0xFFFF ? 0xFFFF : scaled);
    }
    std::uint64_t GetDivisor() const noexcept { return m_divisor; }

private:
    std::uint64_t m_divisor;
};

} // namespace orvelle
