#include "runner/Bitmap.h"

#include <webp/decode.h>

namespace {

constexpr int kBytesPerPixel = 4;
constexpr LONG kPixelsPerMetre = 2834;  // 72 per inch

// The bounds of all monitors, as this process sees them.
SIZE Desktop() {
    return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace

uint64_t LargestPictureSize() {
    const SIZE desktop = Desktop();
    return uint64_t{kBytesPerPixel} * desktop.cx * desktop.cy;
}

Bitmap CreateBitmapFromWebP(HWND window, const uint8_t* data, size_t size) {
    WebPBitstreamFeatures picture;
    if (!data || size == 0 || WebPGetFeatures(data, size, &picture) != VP8_STATUS_OK) return nullptr;
    const SIZE desktop = Desktop();
    if (picture.width > desktop.cx || picture.height > desktop.cy) return nullptr;
    const uint64_t imageSize = uint64_t{kBytesPerPixel} * picture.width * picture.height;
    if (imageSize > INT32_MAX) return nullptr;

    BITMAPINFO format = {};
    BITMAPINFOHEADER& header = format.bmiHeader;
    header.biSize = sizeof(header);
    header.biWidth = picture.width;
    header.biHeight = -picture.height;
    header.biPlanes = 1;
    header.biBitCount = kBytesPerPixel * 8;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageSize);
    header.biXPelsPerMeter = header.biYPelsPerMeter = kPixelsPerMetre;

    void* pixels = nullptr;
    const HDC context = GetDC(window);
    Bitmap bitmap(CreateDIBSection(context, &format, DIB_RGB_COLORS, &pixels, nullptr, 0));
    ReleaseDC(window, context);

    const int stride = picture.width * kBytesPerPixel;
    if (!bitmap || !WebPDecodeBGRAInto(data, size, static_cast<uint8_t*>(pixels), header.biSizeImage, stride))
        return nullptr;
    return bitmap;
}
