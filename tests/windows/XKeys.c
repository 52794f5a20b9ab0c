/* Presses keys and clicks the mouse through the XTest extension of the X server that the Wine
 * session shows its windows on, for the Windows tests that drive a program as a person would. It
 * is a program of the build machine, started from the tests under Wine.
 *
 *   orvelle-xkeys DONE ACTION...
 *
 * ACTION: a key by its X keysym name ("Return", "Tab", "Up"); "Shift+NAME" for a key pressed with
 * Shift held; "click:X,Y" for a click of the left button at the screen position X, Y. Once the X
 * server has taken every action, the file DONE is created: a Windows program that starts this one
 * cannot wait for its end.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Key(Display* display, const char* name, int down) {
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
        fprintf(stderr, "orvelle-xkeys: no key %s\n", name);
        return 0;
    }
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    return 1;
}

static int Act(Display* display, const char* action) {
    int x = 0, y = 0;
    if (sscanf(action, "click:%d,%d", &x, &y) == 2) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        return 1;
    }
    const int shift = strncmp(action, "Shift+", 6) == 0;
    const char* name = shift ? action + 6 : action;
    if (shift && !Key(display, "Shift_L", 1))
        return 0;
    const int ok = Key(display, name, 1) && Key(display, name, 0);
    if (shift)
        Key(display, "Shift_L", 0);
    return ok;
}

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fputs("orvelle-xkeys: no X display\n", stderr);
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fputs("orvelle-xkeys: the X server has no XTest extension\n", stderr);
        return 1;
    }
    if (argc < 2) {
        fputs("usage: orvelle-xkeys DONE ACTION...\n", stderr);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (!Act(display, argv[i]))
            return 2;
        XSync(display, False);
    }
    XCloseDisplay(display);
    FILE* done = fopen(argv[1], "w");
    return done != NULL && fclose(done) == 0 ? 0 : 1;
}
