#pragma once

#include <windows.h>

#include <cstdint>

#include "runner/Scoped.h"

using Bitmap = Scoped<HBITMAP, DeleteObject>;

// A top-down DIB section of blue, green, red and alpha bytes. Null when the data is no WebP picture.
Bitmap CreateBitmapFromWebP(HWND window, const uint8_t* data, size_t size);
