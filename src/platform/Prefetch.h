// A hint to the processor to fetch memory that will be read soon.
#pragma once

namespace orvelle {

inline void Prefetch(const void* address) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

} // namespace orvelle
