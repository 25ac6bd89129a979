// The far side of the window's test under Wine: a small Win32 program that
// finds linewright.exe's window, waits until its status line names the
// instrument, prints what the window shows, lets the test take its
// screenshot, and then asks the window to close as the title bar's close box
// does (WM_CLOSE).
//
//   window-probe.exe STATUS_TEXT READY_FILE SHOT_FILE SECONDS
//
// Output (UTF-8), one item a line: "status: ...", "pages: N",
// "preview: ..." (one line each), "old: ...", "new: ...", "client: WxH" (the
// window's client area in the screen's pixels), "hint tools: N" (the tools
// of the window's tooltip), and after the close request "refused once: yes|no". READY_FILE is made when the texts are
// out; the close request waits until SHOT_FILE exists. Exit status 0 when
// all this happened within SECONDS, else 1.
#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "resource.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring ControlText(HWND window, int id) {
  wchar_t buffer[1024] = {};
  GetDlgItemTextW(window, id, buffer, 1024);
  return buffer;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: window-probe STATUS_TEXT READY_FILE SHOT_FILE SECONDS\n");
    return 1;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // line feeds as they are
  // The window's sizes in the screen's pixels, not scaled for a program
  // that knows no DPI.
  SetProcessDPIAware();
  const std::wstring wanted = argv[1], ready = argv[2], shot = argv[3];
  const auto deadline = Clock::now() + std::chrono::seconds(_wtoi(argv[4]));
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };

  HWND window = nullptr;
  std::wstring status;
  while (Clock::now() < deadline) {
    // The program's dialog, whatever title a language file gave it: the one
    // with the page control of the lines.
    window = nullptr;
    EnumWindows(
        [](HWND w, LPARAM found) -> BOOL {
          wchar_t type[16] = {};
          GetClassNameW(w, type, 16);
          if (std::wstring(type) != L"#32770" || !GetDlgItem(w, IDC_ZEILEN)) return TRUE;
          *reinterpret_cast<HWND*>(found) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&window));
    if (window) {
      status = ControlText(window, IDC_STATICTEXT1);
      if (status.find(wanted) != std::wstring::npos) break;
    }
    pause();
  }
  if (!window || status.find(wanted) == std::wstring::npos) {
    std::fprintf(stderr, "window-probe: %s\n",
                 window ? ("the status line reads \"" + Utf8(status) + "\"").c_str() : "no window");
    return 1;
  }
  // The lines are taken over in the pass after the connect.
  std::wstring preview;
  // (A connect stores the new-line edit first: eight empty lines until then.)
  while (Clock::now() < deadline &&
         (preview = ControlText(window, IDC_STATICTEXT5)).find_first_not_of(L"\r\n") == std::wstring::npos)
    pause();

  std::printf("status: %s\n", Utf8(status).c_str());
  std::printf("pages: %d\n", static_cast<int>(SendDlgItemMessageW(window, IDC_ZEILEN, TCM_GETITEMCOUNT, 0, 0)));
  size_t start = 0;
  while (start < preview.size()) {
    size_t end = preview.find(L'\n', start);
    if (end == std::wstring::npos) end = preview.size();
    std::wstring line = preview.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    std::printf("preview: %s\n", Utf8(line).c_str());
    start = end + 1;
  }
  std::printf("old: %s\n", Utf8(ControlText(window, IDC_MASKEDIT1)).c_str());
  std::printf("new: %s\n", Utf8(ControlText(window, IDC_MASKEDIT2)).c_str());
  RECT client{};
  GetClientRect(window, &client);
  std::printf("client: %ldx%ld\n", client.right, client.bottom);
  // The tooltip is a window of its own that the dialog owns.
  int tools = 0;
  for (HWND tip = nullptr; (tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr));)
    if (GetWindow(tip, GW_OWNER) == window) tools += static_cast<int>(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
  std::printf("hint tools: %d\n", tools);
  std::fflush(stdout);
  CloseHandle(CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

  while (Clock::now() < deadline && !Exists(shot)) pause();
  if (!Exists(shot)) {
    std::fprintf(stderr, "window-probe: no screenshot came\n");
    return 1;
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  // The first close request is refused: the window stays until the worker
  // has ended, at least two ticks of 100 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("refused once: %s\n", IsWindow(window) ? "yes" : "no");
  return 0;
}
