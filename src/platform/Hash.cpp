#if defined(_WIN32)
#define _CRT_RAND_S // rand_s, before the first include of stdlib.h
#endif

#include "platform/Hash.h"

#include <chrono>
#include <cstdlib>

#if defined(_WIN32)
#include <stdlib.h>
#else
#include <cerrno>
#include <cstdio>
#if defined(__linux__)
#include <sys/random.h>
#endif
#endif

namespace orvelle {

namespace {

// Fills `bytes` from the system's random source; false when it gives none.
bool SystemRandom(unsigned char* bytes, std::size_t size) noexcept {
#if defined(_WIN32)
    for (std::size_t i = 0; i < size; i += sizeof(unsigned int)) {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
            return false;
        for (std::size_t j = 0; j < sizeof value && i + j < size; ++j)
            bytes[i + j] = static_cast<unsigned char>(value >> (8 * j));
    }
    return true;
#else
#if defined(__linux__)
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got > 0)
            done += static_cast<std::size_t>(got);
        else if (got < 0 && errno != EINTR)
            break;
    }
    if (done == size)
        return true;
#endif
    // A kernel without the call, or another system: the device.
    std::FILE* device = std::fopen("/dev/urandom", "rb");
    if (!device)
        return false;
    const bool read = std::fread(bytes, 1, size, device) == size;
    std::fclose(device);
    return read;
#endif
}

} // namespace

CHashKey CHashKey::Random() noexcept {
    unsigned char bytes[16] = {};
    CHashKey key;
    if (SystemRandom(bytes, sizeof bytes)) {
        std::memcpy(&key.k0, bytes, 8);
        std::memcpy(&key.k1, bytes + 8, 8);
        return key;
    }
    // No random source at all: the clock and an address, which at least
    // differ from run to run.
    const auto now = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    key.k0 = now ^ reinterpret_cast<std::uintptr_t>(&key);
    key.k1 = HashText(key, "orvelle") ^ now;
    return key;
}

const CHashKey& CHashKey::Process() noexcept {
    static const CHashKey key = Random();
    return key;
}

} // namespace orvelle
