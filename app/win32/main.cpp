// The program entry of the address editor's Win32 window.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "win32/AdressenMain.h"
#include "FormState.h"
#include "GifPicture.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "win32/SerThread.h"
#include "WideText.h"

namespace {

// The arguments as the system parses its command line, program name first,
// in UTF-8.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
  }
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  LinkStartup();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  GdiplusSession gdiplus;
  // The file dialogs are COM objects of this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  auto* form = new TForm1(instance, ProgramFolderUtf8(), Arguments());
  if (!form->Handle()) {
    MessageBoxW(nullptr, L"The window cannot be created.", L"Fehler", MB_OK | MB_ICONERROR);
    return 1;
  }
  form->Show();
  MSG message;
  int result = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      result = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0) {
      result = 1;
      break;
    }
    // The page keys from anywhere; then the dialog's keys: Tab between the
    // controls, Esc presses Exit, Enter in the new-line edit the next page.
    if (form->PageKey(message)) continue;
    if (IsWindow(form->Handle()) && IsDialogMessageW(form->Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  // Closed through the close protocol: the worker has ended or is ending its
  // last instructions. Closed at once by a second close request: it may be in
  // the middle of a pass, and it ends with the process, without touching the
  // link module again.
  SerThreadClass* worker = form->SerThread;
  const bool ended = !worker->Started() || (CloseStage.load() >= 3 && worker->Join(2000));
  if (!ended) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  delete form;
  LinkShutdown();
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}
