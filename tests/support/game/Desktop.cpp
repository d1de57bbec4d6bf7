#include "tests/support/game/Desktop.h"

#include <zlib.h>

#include "runner/Scoped.h"
#include "tests/support/Files.h"
#include "tests/support/TestHost.h"

namespace Testing {
namespace {

std::string BigEndian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string PngChunk(const char* type, const std::string& data) {
    const std::string body = type + data;
    return BigEndian(data.size()) + body +
           BigEndian(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
}

std::string EncodePng(const Picture& picture) {
    std::vector<Bytef> rows;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        if (i % picture.width == 0) rows.push_back(0);  // no filter
        const COLORREF pixel = picture.pixels[i];
        rows.insert(rows.end(), {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)});
    }
    uLongf size = compressBound(rows.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, rows.data(), rows.size());
    packed.resize(size);

    const std::string eightBitRgb = {8, 2, 0, 0, 0};
    return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", BigEndian(picture.width) + BigEndian(picture.height) + eightBitRgb) +
           PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

}  // namespace

bool PumpUntil(const std::function<bool()>& condition) {
    return WaitUntil([&] {
        // Asked after every message, since a fast timer may never let the queue run dry.
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return condition();
    });
}

Picture CaptureWindow(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Wine puts what was painted on the screen when a thread waits for messages.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, 0);

    RECT area = {};
    GetClientRect(window, &area);
    POINT corner = {};
    ClientToScreen(window, &corner);
    Picture picture = {area.right, area.bottom, {}};

    BITMAPINFO format = {};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), picture.width, -picture.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const Scoped<HBITMAP, DeleteObject> bitmap(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    const Scoped<HDC, DeleteDC> copy(CreateCompatibleDC(nullptr));
    SelectObject(copy.get(), bitmap.get());
    const HDC screen = GetDC(nullptr);
    BitBlt(copy.get(), 0, 0, picture.width, picture.height, screen, corner.x, corner.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    GdiFlush();

    for (int i = 0; i < picture.width * picture.height; ++i) {
        const RGBQUAD pixel = static_cast<const RGBQUAD*>(bits)[i];
        picture.pixels.push_back(RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue));
    }
    return picture;
}

void SavePng(const Picture& picture, const std::string& path) {
    SaveFile(path, EncodePng(picture));
}

}  // namespace Testing
