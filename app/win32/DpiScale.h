// The window at the monitor's DPI: the form's layout is given in the pixels
// of a 96-DPI screen (as the original form's), and the window multiplies
// every position, size and font by the DPI of the monitor it is on (144 at
// 150 %). The calls of newer Windows versions (per-monitor DPI, the dialog's
// own DPI behaviour) are looked up at run time, so the program still starts
// on Windows 7; there the system's DPI holds.
#pragma once

#include <windows.h>

inline constexpr UINT DesignDpi = 96;

// The DPI the window is drawn at.
UINT WindowDpi(HWND window);
// Pixels of the 96-DPI layout at this DPI.
inline int Scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(DesignDpi)); }
// The window's frame around a client area at this DPI.
void AdjustFrame(RECT& rect, HWND window, UINT dpi);
// The dialog manager leaves the dialog's layout and fonts alone when the
// DPI changes: the window lays itself out anew (WM_DPICHANGED).
void KeepLayoutOnDpiChange(HWND dialog);
// The picture drawn larger or smaller by the factor dpi / 96 (a new bitmap;
// the original stays the caller's); the same picture's copy at 96.
HBITMAP ScaledBitmap(HBITMAP picture, UINT dpi);
// The size of TTTOOLINFOW that the loaded common controls accept: the full
// structure from version 6 on (the manifest asks for it), the smaller one of
// version 5, which refuses the larger size (and with it the tooltip).
UINT ToolInfoSize();
