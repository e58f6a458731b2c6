#pragma once

#include <X11/Xlib.h>

namespace murmel {

// Collects the first protocol error of one display between construction and
// `finish`, while errors of other displays go to the handler installed before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        trapped_ = display_;
        error_ = 0;
        previous_ = XSetErrorHandler(&ErrorTrap::handle);
    }
    ~ErrorTrap() { finish(); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server's answers to every request so far; the first error.
    int finish() {
        if (display_ != nullptr) {
            XSync(display_, False);
            XSetErrorHandler(previous_);
            trapped_ = nullptr;
            display_ = nullptr;
        }
        return error_;
    }

private:
    static int handle(Display* display, XErrorEvent* event) {
        if (display == trapped_) {
            if (error_ == 0) {
                error_ = event->error_code;
            }
            return 0;
        }
        return previous_ != nullptr ? previous_(display, event) : 0;
    }

    Display* display_;
    static inline Display* trapped_ = nullptr;
    static inline int error_ = 0;
    static inline int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace murmel
