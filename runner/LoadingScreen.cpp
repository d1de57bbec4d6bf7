#include "runner/LoadingScreen.h"

#include <algorithm>
#include <cwchar>

#include "resources/Resource.h"

namespace {

constexpr int kLongestText = 2047;
constexpr int kFontHeight = 24;
constexpr COLORREF kTextColour = RGB(255, 255, 80);
constexpr LONG kCaptionHeight = 80;
constexpr LONG kSpaceBelowCaption = 60;

std::wstring LoadText(HINSTANCE instance, UINT id) {
    wchar_t text[kLongestText + 1] = {};
    LoadStringW(instance, id, text, std::size(text));
    return text;
}

}  // namespace

LoadingScreen::LoadingScreen(HINSTANCE instance)
    : m_font(CreateFontW(kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"")),
      m_formats{LoadText(instance, IDS_GAME_LOADING), LoadText(instance, IDS_GAME_FAILED),
                LoadText(instance, IDS_GAME_EXITED)} {}

void LoadingScreen::Paint(HDC context, const RECT& area, Caption caption, int progress) const {
    const int saved = SaveDC(context);
    FillRect(context, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    PaintIcon(context, area);
    PaintCaption(context, area, caption, progress);
    RestoreDC(context, saved);
}

void LoadingScreen::PaintIcon(HDC context, const RECT& area) const {
    BITMAP icon;
    if (!m_icon || !GetObjectW(m_icon.get(), sizeof(icon), &icon)) return;
    const Scoped<HDC, DeleteDC> source(CreateCompatibleDC(context));
    const HGDIOBJ previous = SelectObject(source.get(), m_icon.get());
    const int left = area.left + (area.right - area.left - icon.bmWidth) / 2;
    const int top = area.top + (area.bottom - area.top - icon.bmHeight) / 2;
    BitBlt(context, left, top, icon.bmWidth, icon.bmHeight, source.get(), 0, 0, SRCCOPY);
    SelectObject(source.get(), previous);
}

void LoadingScreen::PaintCaption(HDC context, const RECT& area, Caption caption, int progress) const {
    wchar_t text[kLongestText + 1] = {};
    _snwprintf(text, kLongestText, m_formats[static_cast<int>(caption)].c_str(), progress);

    const LONG top = std::max(area.top, area.bottom - kSpaceBelowCaption - kCaptionHeight);
    RECT box = {area.left, top, area.right, top + kCaptionHeight};
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, kTextColour);
    SelectObject(context, m_font.get());
    DrawTextW(context, text, -1, &box, DT_CENTER | DT_VCENTER);
}
