/*
 * Takes pictures of windows as the screen shows them, cuts them up and stores them as bitmaps. A
 * capture copies the window's rectangle from the screen itself, so anything covering the window is
 * in the picture. Parts are cut from a picture already taken, which lets several controls be
 * compared as of one moment. All of this relies on one layout: a rectangle in screen coordinates
 * and its pixels row by row, top row first.
 */
#include "WinScreen.h"

#include "WinTestSupport.h"

#include <algorithm>

namespace orvelle::wintest {

CScreenArea CaptureScreen(HWND window) {
    CScreenArea area;
    if (!GetWindowRect(window, &area.rect))
        return area;
    const int width = area.rect.right - area.rect.left;
    const int height = area.rect.bottom - area.rect.top;
    if (width <= 0 || height <= 0)
        return area;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, area.rect.left, area.rect.top, SRCCOPY)) {
            // GDI may queue drawing calls; the bitmap's memory may be read directly only after a
            // flush.
            GdiFlush();
            const auto* first = static_cast<const std::uint32_t*>(bits);
            area.pixels.assign(first, first + static_cast<std::size_t>(width) * height);
            // The top byte carries no colour in this format, so it is cleared to keep it from
            // making equal pictures differ.
            for (std::uint32_t& pixel : area.pixels)
                pixel &= 0x00FFFFFF;
            area.width = width;
            area.height = height;
        }
        // A bitmap cannot be deleted while it is selected into a device context.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return area;
}

CScreenArea CScreenArea::Part(HWND window) const {
    CScreenArea part;
    RECT wanted{};
    if (!GetWindowRect(window, &wanted) || !IntersectRect(&part.rect, &wanted, &rect))
        return part;
    part.width = part.rect.right - part.rect.left;
    part.height = part.rect.bottom - part.rect.top;
    part.pixels.reserve(static_cast<std::size_t>(part.width) * part.height);
    for (int y = part.rect.top; y < part.rect.bottom; ++y) {
        // For a picture at left 100, top 50 and 200 wide, a part starting at (110, 52) begins at
        // pixel 2 * 200 + 10 = 410.
        const auto row = pixels.begin() + (y - rect.top) * width + (part.rect.left - rect.left);
        part.pixels.insert(part.pixels.end(), row, row + part.width);
    }
    return part;
}

bool CScreenArea::Save(const std::wstring& path) const {
    // Bitmap rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and take 16.
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(stride * height);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    for (int y = 0; y < height; ++y) {
        std::string row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * width + x];
            // The file wants blue, green, red, which is the pixel's order from its lowest byte up.
            row[x * 3] = static_cast<char>(pixel & 0xFF);
            row[x * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFF);
        }
        bytes += row;
    }
    return WriteFileBytes(path, bytes);
}

} // namespace orvelle::wintest
