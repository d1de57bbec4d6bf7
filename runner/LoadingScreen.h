#pragma once

#include <windows.h>

#include <string>

#include "runner/Bitmap.h"

// An icon on black, with a line of text below it.
class LoadingScreen {
public:
    enum class Caption { kLoading, kFailed, kExited };

    // `instance` is the module that holds the texts.
    explicit LoadingScreen(HINSTANCE instance);

    void SetIcon(Bitmap icon) { m_icon = std::move(icon); }
    void Paint(HDC context, const RECT& area, Caption caption, int progress) const;

private:
    void PaintIcon(HDC context, const RECT& area) const;
    void PaintCaption(HDC context, const RECT& area, Caption caption, int progress) const;

    const Scoped<HFONT, DeleteObject> m_font;
    const std::wstring m_formats[3];  // by Caption
    Bitmap m_icon;
};
