// A game loader that does what a test asks of it, through the page's events:
//   hang NAME   takes the event at once, then sleeps until the event object NAME is set
//   any other   answers with "echo EVENT PARAMETER"
// It takes the focus and sends "ready" once its window is there. It answers a WM_DESTROY, posted or not, with the
// stop message and the text "bye", and ends.
#include <windows.h>

#include <string>
#include <utility>

#include "runner/GameProtocol.h"

namespace {

constexpr UINT kStartedMessage = WM_APP;
// Should a test never wake it.
constexpr DWORD kLongestHangMilliseconds = 120'000;

std::wstring g_runParameters;
bool g_ended = false;

HWND CallbackWindow() {
    return WindowItem(g_runParameters, L"/callbackhwnd=");
}

void Hang(const std::wstring& eventName) {
    const HANDLE wake = OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str());
    WaitForSingleObject(wake, kLongestHangMilliseconds);
    CloseHandle(wake);
}

void OnEvent(HWND window, const std::wstring& text) {
    const std::wstring event = ListItem(text, L"event=");
    const std::wstring param = ListItem(text, L";param=");
    if (event == L"hang") {
        ReplyMessage(0);
        Hang(param);
    } else {
        SendCopyData(CallbackWindow(), window, COPYDATA_KIND_EVENT, L"echo " + event + L' ' + param);
    }
}

LRESULT CALLBACK GameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kStartedMessage:
            SendCopyData(CallbackWindow(), window, COPYDATA_KIND_EVENT, L"ready");
            return 0;
        case WM_COPYDATA: {
            const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (data.dwData == COPYDATA_KIND_EVENT) OnEvent(window, CopyDataText(data));
            return 0;
        }
        case WM_DESTROY:
            if (std::exchange(g_ended, true)) return 0;
            SendCopyData(CallbackWindow(), window, COPYDATA_KIND_STOPPED, L"bye");
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, wchar_t* runParameters, int show) {
    g_runParameters = runParameters;
    const HWND parent = WindowItem(g_runParameters, L"/parenthwnd=");
    const std::wstring className = ListItem(g_runParameters, L"/windowclass=");
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = GameProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = className.c_str();
    RegisterClassW(&windowClass);

    RECT area = {};
    GetClientRect(parent, &area);
    const HWND window = CreateWindowExW(0, className.c_str(), ListItem(g_runParameters, L"/windowname=").c_str(),
                                        WS_CHILD, 0, 0, area.right, area.bottom, parent, nullptr, module, nullptr);
    if (!window) return 1;
    ShowWindow(window, show);
    SetFocus(window);
    PostMessageW(window, kStartedMessage, 0, 0);
    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) DispatchMessageW(&message);
    return 0;
}
