// GIF pictures for the window's logo, decoded by GDI+ into a bitmap that a
// static control shows. GdiplusSession must be alive around every call.
#pragma once

#include <windows.h>

#include <string>

class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool Started() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

// The GIF picture held in the bytes, as a bitmap on the given background;
// nullptr when they are no GIF picture, with why in error.
HBITMAP GifFromBytes(const void* bytes, size_t size, COLORREF background, std::string& error);
// The GIF picture of an RCDATA resource of the module.
HBITMAP GifFromResource(HINSTANCE module, int id, COLORREF background, std::string& error);
