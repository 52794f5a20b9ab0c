// A connection of its own to the X server, for what a user or a window
// manager does: find a program's window, move the pointer, press buttons and
// keys (through the XTest extension), ask a window to close.
//
// Nothing here processes the test program's own events; the caller decides
// when they are handled.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvelle::test {

class CX11Session {
public:
    CX11Session();
    ~CX11Session();
    CX11Session(const CX11Session&) = delete;
    CX11Session& operator=(const CX11Session&) = delete;

    bool IsOpen() const noexcept { return m_display != nullptr; }

    // The mapped top-level window of process `pid` titled `title`, waiting up
    // to `timeout` for it to appear; 0 when none does.
    unsigned long WaitForWindow(pid_t pid, const std::string& title,
                                std::chrono::milliseconds timeout);
    // What a click on the close box does: asks the window to close itself.
    void RequestClose(unsigned long window);
    // Gives a top-level window the keyboard focus.
    void Focus(unsigned long window);

    void MovePointer(int x, int y);
    // Button 1 is the left, 3 the right button.
    void Button(int button, bool down);
    void Click(int button = 1);
    // A key by its X keysym name ("Escape", "Return", "a", "7").
    void PressKey(const std::string& keysym);
    // Types plain characters: digits, lower-case letters, ".", "/" and blanks.
    void Type(const std::string& text);
    // What the screen shows in a rectangle, row by row, as 0xRRGGBB; empty
    // when it cannot be read.
    std::vector<std::uint32_t> Grab(int x, int y, int width, int height);

private:
    unsigned long FindWindow(pid_t pid, const std::string& title);
    void Flush();

    void* m_display = nullptr;
};

// The session of the test program.
CX11Session& X11();

} // namespace orvelle::test
