// Messages and pictures of windows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace Testing {

// Dispatches this thread's messages until the condition holds. False after a time that only a hang reaches.
bool PumpUntil(const std::function<bool()>& condition);

struct Picture {
    COLORREF At(int x, int y) const { return pixels.at(y * width + x); }
    bool operator==(const Picture&) const = default;

    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // from the top row down
};

// The client area as the screen shows it, once what this thread has to paint is painted.
Picture CaptureWindow(HWND window);
void SavePng(const Picture& picture, const std::string& path);
inline void SaveWindowAsPng(HWND window, const std::string& path) {
    SavePng(CaptureWindow(window), path);
}

}  // namespace Testing
