/*
 * Decodes a GIF from memory or a module's resource into a GDI bitmap. The resource route only
 * finds the bytes and hands them to the memory route, which checks the format before drawing.
 * Failure gives nullptr and a reason in error; success leaves error untouched, and the caller must
 * delete the bitmap.
 */
#include "GifPicture.h"

#include <objidl.h>
#include <shlwapi.h>

// GDI+'s C++ classes use min and max of their own.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>


GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  // Zero marks a failed start, so the destructor skips the shutdown.
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

namespace {

// Owns one COM reference.
struct StreamRef {
  IStream* stream;
  ~StreamRef() {
    if (stream) stream->Release();
  }
};

}  // namespace

HBITMAP GifFromBytes(const void* bytes, size_t size, COLORREF background, std::string& error) {
  // Declared before the picture and thus destroyed after it: GDI+ needs the stream for as long as
  // the Bitmap lives.
  StreamRef ref{SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size))};
  if (!ref.stream) {
    error = "out of memory";
    return nullptr;
  }
  Gdiplus::Bitmap picture(ref.stream);
  GUID format{};
  if (picture.GetLastStatus() != Gdiplus::Ok || picture.GetRawFormat(&format) != Gdiplus::Ok) {
    error = "not a picture that the system can read";
    return nullptr;
  }
  // GDI+ also reads other formats, such as PNG, which are refused here.
  if (format != Gdiplus::ImageFormatGIF) {
    error = "not a GIF picture";
    return nullptr;
  }
  HBITMAP bitmap = nullptr;
  // COLORREF keeps red in the lowest byte, GDI+ in the third, so the channels are passed singly.
  const Gdiplus::Color back(GetRValue(background), GetGValue(background), GetBValue(background));
  if (picture.GetHBITMAP(back, &bitmap) != Gdiplus::Ok) {
    error = "the picture cannot be drawn";
    return nullptr;
  }
  return bitmap;
}

HBITMAP GifFromResource(HINSTANCE module, int id, COLORREF background, std::string& error) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) {
    error = "the program holds no logo";
    return nullptr;
  }
  return GifFromBytes(bytes, SizeofResource(module, found), background, error);
}
