#pragma once

#include <windows.h>

#include <cstdint>

#include "runner/Scoped.h"

using Bitmap = Scoped<HBITMAP, DeleteObject>;

// A top-down DIB section of blue, green, red and alpha bytes. Null when the data is no WebP picture, or one larger than
// the whole desktop: no window shows more of a picture at once, and the pixels of a larger one would take the
// process's memory for nothing.
Bitmap CreateBitmapFromWebP(HWND window, const uint8_t* data, size_t size);
// The bytes of the pixels of the largest picture that CreateBitmapFromWebP takes. A real picture's file is smaller than
// its pixels, so a larger file is not worth reading.
uint64_t LargestPictureSize();
