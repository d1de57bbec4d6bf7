#pragma once

#include <windows.h>

#include <string>

// Answers WM_PAINT with one frame of a boat on a mountain lake at dusk.
void PaintScene(HWND window, int frame, const std::wstring& caption);
