/*
 * Paints one frame of a sun over water, with a sailing boat and a caption. PaintScene draws from
 * back to front into an off-screen bitmap of fixed size and copies it to the window in one go, so
 * no half-drawn frame shows. All movement is computed from the frame number, with no state kept
 * between calls. The drawing helpers rely on PaintScene having selected the DC brush, which
 * SetDCBrushColor recolours, and the null pen, which leaves shapes without an outline.
 */
#include "examples/loader/Scene.h"

#include <cmath>
#include <vector>

#include "runner/Scoped.h"

namespace {

// The scene is drawn in these units and stretched over the window.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kShore = 320;

void Fill(HDC canvas, COLORREF colour, const std::vector<POINT>& corners) {
    SetDCBrushColor(canvas, colour);
    Polygon(canvas, corners.data(), static_cast<int>(corners.size()));
}

void Fade(HDC canvas, LONG top, LONG bottom, COLORREF from, COLORREF to) {
    const auto corner = [](LONG x, LONG y, COLORREF colour) {
        // Gradient vertices take 16 bits per channel, so 255 becomes 65280.
        const auto deep = [](BYTE channel) { return static_cast<COLOR16>(channel << 8); };
        return TRIVERTEX{x, y, deep(GetRValue(colour)), deep(GetGValue(colour)), deep(GetBValue(colour)), 0};
    };
    TRIVERTEX corners[] = {corner(0, top, from), corner(kWidth, bottom, to)};
    GRADIENT_RECT whole = {0, 1};
    GdiGradientFill(canvas, corners, 2, &whole, 1, GRADIENT_FILL_RECT_V);
}

void DrawRidge(HDC canvas, COLORREF colour, double height, double phase) {
    // The outline runs along the shore from right to left, then back along the crest. shape stays
    // between 0.35 and 1.65, so a height of 95 puts the crest 33 to 157 units above the shore,
    // never below it.
    std::vector<POINT> outline = {{kWidth, kShore}, {0, kShore}};
    for (int x = 0; x <= kWidth; x += 8) {
        const double shape = 1 + 0.45 * std::sin(x / 83.0 + phase) + 0.2 * std::sin(x / 29.0 + 2 * phase);
        outline.push_back({x, kShore - std::lround(height * shape)});
    }
    Fill(canvas, colour, outline);
}

void DrawLandscape(HDC canvas, int frame) {
    Fade(canvas, 0, kShore, RGB(36, 42, 98), RGB(255, 166, 112));
    SetDCBrushColor(canvas, RGB(255, 232, 170));
    Ellipse(canvas, 400, 150, 490, 240);
    DrawRidge(canvas, RGB(128, 88, 132), 95, 5.4);
    DrawRidge(canvas, RGB(72, 58, 104), 48, 2.0);

    Fade(canvas, kShore, kHeight, RGB(176, 116, 128), RGB(20, 30, 72));
    for (int ripple = 0; ripple < 9; ++ripple) {
        const LONG x = 445 + std::lround(9 * std::sin(frame / 9.0 + ripple * 1.7));
        const LONG y = kShore + 8 + ripple * 12;
        // The ripples taper towards the viewer, from a reach of 46 at y = 328 to 14 at y = 424.
        // They sway around 445, the middle of the sun.
        const LONG reach = 46 - ripple * 4;
        Fill(canvas, RGB(255, 214, 160), {{x - reach, y}, {x, y - 2}, {x + reach, y}, {x, y + 2}});
    }
}

void DrawBoat(HDC canvas, int frame) {
    // x runs from -60 to 699 and repeats every 760 frames, starting at 140. The hull spans x - 42
    // to x + 46, so the jump back, first at frame 560, happens out of sight.
    const LONG x = (200 + frame) % (kWidth + 120) - 60;
    const LONG y = 385 + std::lround(2 * std::sin(frame / 7.0));
    Fill(canvas, RGB(30, 24, 48), {{x - 42, y}, {x + 46, y}, {x + 28, y + 15}, {x - 30, y + 15}});
    Fill(canvas, RGB(250, 240, 226), {{x, y - 4}, {x, y - 88}, {x - 38, y - 4}});
    Fill(canvas, RGB(236, 104, 92), {{x + 4, y - 4}, {x + 4, y - 70}, {x + 38, y - 4}});
}

void DrawCaption(HDC canvas, const std::wstring& caption) {
    LOGFONTW face = {};
    face.lfHeight = 26;
    const Scoped<HFONT, DeleteObject> font(CreateFontIndirectW(&face));
    const HGDIOBJ previous = SelectObject(canvas, font.get());
    SetBkMode(canvas, TRANSPARENT);
    SetTextColor(canvas, RGB(255, 255, 255));
    RECT box = {0, 36, kWidth, 80};
    DrawTextW(canvas, caption.c_str(), -1, &box, DT_CENTER | DT_NOPREFIX);
    // GDI does not delete a font that is still selected, so the old one goes back before font is
    // destroyed.
    SelectObject(canvas, previous);
}

}  // namespace

void PaintScene(HWND window, int frame, const std::wstring& caption) {
    PAINTSTRUCT paint;
    const HDC screen = BeginPaint(window, &paint);
    // Made to match the screen, since a new memory DC starts out monochrome. It is declared before
    // canvas so that the DC is destroyed first and the bitmap is no longer selected when it is
    // deleted.
    const Scoped<HBITMAP, DeleteObject> picture(CreateCompatibleBitmap(screen, kWidth, kHeight));
    const Scoped<HDC, DeleteDC> canvas(CreateCompatibleDC(screen));
    for (const HGDIOBJ tool : {HGDIOBJ{picture.get()}, GetStockObject(DC_BRUSH), GetStockObject(NULL_PEN)}) {
        SelectObject(canvas.get(), tool);
    }

    DrawLandscape(canvas.get(), frame);
    DrawBoat(canvas.get(), frame);
    DrawCaption(canvas.get(), caption);

    RECT area;
    GetClientRect(window, &area);
    SetStretchBltMode(screen, COLORONCOLOR);
    StretchBlt(screen, 0, 0, area.right, area.bottom, canvas.get(), 0, 0, kWidth, kHeight, SRCCOPY);
    EndPaint(window, &paint);
}
