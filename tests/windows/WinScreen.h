// Pictures of windows as the screen shows them, taken from the screen's pixels
// rather than asked of the windows' program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

namespace orvelle::wintest {

// A rectangle of the screen's pixels, 0x00RRGGBB each, row by row from the top.
struct CScreenArea {
    RECT rect{}; // on the screen
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool operator==(const CScreenArea& other) const {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
    bool Empty() const noexcept { return pixels.empty(); }
    // The part of this picture that `window` covers.
    CScreenArea Part(HWND window) const;
    // As a 24-bit bitmap file.
    bool Save(const std::wstring& path) const;
};

// What the screen shows where `window` is (the whole window, frame included).
CScreenArea CaptureScreen(HWND window);

} // namespace orvelle::wintest
