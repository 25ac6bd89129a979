/*
 * Lets a window find its DPI, size its frame, and scale its pictures at run time. Functions that
 * only newer Windows versions have are fetched by name from user32.dll; where one is missing, an
 * older call or no call takes its place. Lookups are kept in function statics, so each name is
 * resolved once.
 */
#include "DpiScale.h"

#include <commctrl.h>
#include <shlwapi.h>

namespace {

// Gives null when user32.dll lacks the name, so a caller tests the pointer first. Function must
// match the real signature, as nothing checks the cast.
template <typename Function>
Function User32(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

UINT WindowDpi(HWND window) {
  // Windows 10 1607 and later: the monitor's DPI for a per-monitor aware window.
  static const auto forWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (forWindow && window)
    if (const UINT dpi = forWindow(window); dpi > 0) return dpi;
  // Reached without the newer function, with a null window, or when it answers 0: the screen's DPI
  // stands in.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

// rect goes in as the client area and comes out as the whole window. FALSE means no menu bar is
// counted.
void AdjustFrame(RECT& rect, HWND window, UINT dpi) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
  static const auto forDpi = User32<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (!forDpi || !forDpi(&rect, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

void KeepLayoutOnDpiChange(HWND dialog) {
  // Windows 10 1703 and later.
  static const auto dialogBehaviour =
      User32<BOOL(WINAPI*)(HWND, DIALOG_DPI_CHANGE_BEHAVIORS, DIALOG_DPI_CHANGE_BEHAVIORS)>(
          "SetDialogDpiChangeBehavior");
  static const auto controlBehaviour =
      User32<BOOL(WINAPI*)(HWND, DIALOG_CONTROL_DPI_CHANGE_BEHAVIORS, DIALOG_CONTROL_DPI_CHANGE_BEHAVIORS)>(
          "SetDialogControlDpiChangeBehavior");
  if (dialogBehaviour) dialogBehaviour(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
  const auto both = static_cast<DIALOG_CONTROL_DPI_CHANGE_BEHAVIORS>(DCDC_DISABLE_FONT_UPDATE | DCDC_DISABLE_RELAYOUT);
  // Covers the direct children that exist now; a control created later keeps the default
  // behaviour.
  if (controlBehaviour)
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      controlBehaviour(child, both, both);
}

HBITMAP ScaledBitmap(HBITMAP picture, UINT dpi) {
  BITMAP info{};
  if (!picture || !GetObjectW(picture, sizeof info, &info)) return nullptr;
  const int w = Scaled(info.bmWidth, dpi), h = Scaled(info.bmHeight, dpi);
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  // Made from the screen DC: a fresh memory DC holds a monochrome bitmap, and a bitmap compatible
  // with it would lose the colours. A 100 by 40 picture at 144 DPI becomes 150 by 60.
  HBITMAP scaled = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldFrom = SelectObject(from, picture), oldTo = SelectObject(to, scaled);
  // Each target pixel the average of the source pixels it covers.
  SetStretchBltMode(to, HALFTONE);
  // HALFTONE requires the brush origin to be set again after the mode.
  SetBrushOrgEx(to, 0, 0, nullptr);
  StretchBlt(to, 0, 0, w, h, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  // Both bitmaps must leave their DCs before these are deleted; the caller then owns the result.
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return scaled;
}

UINT ToolInfoSize() {
  static const UINT size = [] {
    DLLVERSIONINFO version{};
    version.cbSize = sizeof version;
    using GetVersionFn = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
    const auto get = reinterpret_cast<GetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "DllGetVersion")));
    const bool six = get && SUCCEEDED(get(&version)) && version.dwMajorVersion >= 6;
    return static_cast<UINT>(six ? sizeof(TTTOOLINFOW) : TTTOOLINFOW_V2_SIZE);
  }();
  return size;
}
