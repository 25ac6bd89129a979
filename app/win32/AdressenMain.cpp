#include "win32/AdressenMain.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>

#include "AddressFile.h"
#include "AddressLines.h"
#include "Backup.h"
#include "DpiScale.h"
#include "FormState.h"
#include "GifPicture.h"
#include "InstrumentWorker.h"
#include "LanguageFile.h"
#include "StartupFiles.h"
#include "LinkState.h"
#include "PortOption.h"
#include "win32/SerThread.h"
#include "UserLanguages.h"
#include "Utf16_win.h"
#include "Utf8Path.h"
#include "WideText.h"
#include "resource.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int NoTypingLimit = 0x7FFFFFFE;  // the edit's own limit: none to speak of
constexpr int EditMargin = 2;              // pixels between an edit's frame and its text, left and right
constexpr const wchar_t* ShutdownReason = L"The address lines are being written to the instrument.";
// The preview's "Courier", 13 pixels, fixed pitch. When the system's
// Courier is too wide or too high for eight lines of 23 characters in the
// box, a narrower fixed-pitch face stands in, and then smaller sizes: the
// lines must all show.
constexpr const wchar_t* PreviewFaces[] = {L"Courier", L"Anonymous Pro"};
constexpr int PreviewPixels = 13;
constexpr int PreviewSmallest = 8;
constexpr int PreviewIndent = 2;  // text inside the box's frame, left and top
constexpr const wchar_t* PreviewWidest = L"WWWWWWWWWWWWWWWWWWWWWWW";  // 23 of the widest letter

constexpr int TabPadding = 3;     // pixels left and right of a page tab's caption
// The controls of the form model's names that carry a caption.
struct NamedControl {
  const char* name;
  int id;
};
constexpr NamedControl Captioned[] = {
    {"StaticText3", IDC_STATICTEXT3}, {"StaticText4", IDC_STATICTEXT4}, {"StaticText2", IDC_STATICTEXT2},
    {"StaticText1", IDC_STATICTEXT1}, {"Button3", IDC_BUTTON3},         {"Button4", IDC_BUTTON4},
    {"Button5", IDC_BUTTON5},         {"Button1", IDC_BUTTON1},
};
constexpr const char* PageNames[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4",
                                     "TabSheet5", "TabSheet6", "TabSheet7", "TabSheet8"};

// Labels that follow their text in size; the others keep the size they got.
constexpr int AutoSized[] = {IDC_STATICTEXT3, IDC_STATICTEXT4, IDC_STATICTEXT2, IDC_STATICTEXT1};

std::wstring WindowText(HWND window) {
  std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
  text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
  return text;
}

// A static control breaks its lines at CR LF.
std::wstring WithLineBreaks(const std::wstring& text) {
  std::wstring shown;
  for (wchar_t ch : text) {
    if (ch == L'\n') shown.push_back(L'\r');
    shown.push_back(ch);
  }
  return shown;
}

HFONT PixelFont(const wchar_t* face, int pixels, bool bold, BYTE pitch) {
  return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face);
}

// The message box's OK button carries the system's caption of Abort: the
// error box of a missing link has that single button.
HHOOK AbortHook = nullptr;

LRESULT CALLBACK AbortCaptionHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    using GetStringFn = LPCWSTR(WINAPI*)(UINT);
    auto getString = reinterpret_cast<GetStringFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "MB_GetString")));
    const wchar_t* caption = getString ? getString(IDABORT - 1) : nullptr;
    SetDlgItemTextW(reinterpret_cast<HWND>(wParam), IDOK, caption ? caption : L"Abort");
    UnhookWindowsHookEx(AbortHook);
    AbortHook = nullptr;
    return 0;
  }
  return CallNextHookEx(AbortHook, code, wParam, lParam);
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, const std::string& languageFolder, const std::vector<std::string>& arguments) {
  Form1 = this;
  // adress.ini beside the program, else the shipped file of the user's
  // language under share\linewright in the program's folder.
  LanguageFilePath = FindLanguageFile(languageFolder, UserLanguages(), WindowsLanguageFolder);
  dialog_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_FORM1), nullptr, DialogProc,
                               reinterpret_cast<LPARAM>(this));
  if (dialog_) FormCreate(arguments);
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
  if (SerThread && SerThread->Started() && !SerThread->Join(0)) {
    // Only a test ends here with a running worker; the program ends its
    // process instead. Give the worker a bounded chance to end.
    SerThread->RequestStop();
    SerThread->WakeUp();
    SerThread->Join(5000);
  }
  delete SerThread;
  if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(editFont_), static_cast<HGDIOBJ>(previewFont_),
                         static_cast<HGDIOBJ>(logo_), static_cast<HGDIOBJ>(shownLogo_),
                         static_cast<HGDIOBJ>(dialogFont_), static_cast<HGDIOBJ>(pageBrush_)})
    if (object) DeleteObject(object);
}

void TForm1::Show() {
  ShowWindow(dialog_, SW_SHOW);
  ZeilenChange();  // the new-line edit has the focus
}

INT_PTR CALLBACK TForm1::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* form = reinterpret_cast<TForm1*>(lParam);
    form->dialog_ = dialog;
    form->InitDialog();
    return FALSE;  // the focus is set by ZeilenChange
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return form ? form->Dispatch(message, wParam, lParam) : FALSE;
}

INT_PTR TForm1::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:  // Enter: in the new-line edit it goes to the next page
          if (GetFocus() == Control(IDC_MASKEDIT2)) StepPage(1);
          return TRUE;
        case IDC_BUTTON1: Button1Click(); return TRUE;  // also the Esc key
        case IDC_BUTTON3: Button3Click(); return TRUE;
        case IDC_BUTTON4: Button4Click(); return TRUE;
        case IDC_BUTTON5: Button5Click(); return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom != IDC_ZEILEN) return FALSE;
      if (header->code == TCN_SELCHANGING) {
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, FALSE);  // never refused
        return TRUE;
      }
      if (header->code == TCN_SELCHANGE) {
        PageChanged();
        return TRUE;
      }
      return FALSE;
    }
    case WM_TIMER:
      if (wParam == Timer1) Timer1Timer();
      return TRUE;
    case WM_DPICHANGED:
      DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return PageBackground(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETCURSOR:
      if (!busy_ && !Model.ClosingAfterWrite()) return FALSE;
      SetCursor(LoadCursorW(nullptr, Model.ClosingAfterWrite() ? IDC_WAIT : IDC_APPSTARTING));
      SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_QUERYENDSESSION:
      // A shutdown or log-off waits while the instrument is being written.
      if (FormModel::WriteUnderWay()) {
        shutdownHeld_ = ShutdownBlockReasonCreate(dialog_, ShutdownReason) != FALSE;
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, FALSE);
      } else {
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, TRUE);
      }
      return TRUE;
    case WM_ENDSESSION:
      // The session ends and the process with it: typed lines first.
      if (wParam) Model.KeepTypedLines(Utf8FromWide(WindowText(Control(IDC_MASKEDIT2))));
      return TRUE;
    case WM_HANDED_OVER:
      if (SerThread) SerThread->RunHandedOver();
      return TRUE;
    case WM_CLOSE: {
      bool canClose = true;
      FormCloseQuery(canClose);
      if (canClose) KeepTypedLinesAndClose();
      return TRUE;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
  }
  return FALSE;
}

// --- the controls --------------------------------------------------------

void TForm1::InitDialog() {
  // At the DPI of the monitor the window opens on; laid out anew when it
  // moves to another (WM_DPICHANGED).
  dpi_ = WindowDpi(dialog_);
  KeepLayoutOnDpiChange(dialog_);
  // The status line's frame: a plain line, which shows on the page's
  // background as well (the dialog makes a sunken edge of WS_BORDER, whose
  // light sides vanish on a light page).
  HWND status = Control(IDC_STATICTEXT1);
  SetWindowLongW(status, GWL_EXSTYLE, GetWindowLongW(status, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
  SetWindowLongW(status, GWL_STYLE, GetWindowLongW(status, GWL_STYLE) | WS_BORDER);
  SetWindowPos(status, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  PinLayout();
  CreateFonts();
  SetProgramIcon();

  HWND zeilen = Control(IDC_ZEILEN);
  // All eight page tabs in one row, with room for longer captions.
  SendMessageW(zeilen, TCM_SETPADDING, 0, MAKELPARAM(Scaled(TabPadding, dpi_), Scaled(3, dpi_)));
  for (int k = 0; k < LineCount; ++k) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = pageTexts_[k].data();
    SendMessageW(zeilen, TCM_INSERTITEMW, k, reinterpret_cast<LPARAM>(&item));
  }
  TabCtrl_SetCurSel(zeilen, 0);
  // The pages lie below the edits, labels and buttons over their area; the
  // keyboard order keeps its cycle.
  SetWindowPos(zeilen, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowTexts();
  SendDlgItemMessageW(dialog_, IDC_MASKEDIT1, EM_SETLIMITTEXT, LineEditLimit, 0);
  SendDlgItemMessageW(dialog_, IDC_MASKEDIT2, EM_SETLIMITTEXT, Model.TypingLimit(), 0);
  AddHint(IDC_MASKEDIT2, WideFromUtf8(NewLineHint));
  AddHint(IDC_STATICTEXT1, L"");  // the full path of a file that the status line names

  // The tab page's background, as its tab control draws it: the labels on
  // the page are drawn on it.
  HWND page = Control(IDC_ZEILEN);
  RECT pageRect;
  GetClientRect(page, &pageRect);
  HDC screen = GetDC(page);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, pageRect.right, pageRect.bottom);
  HGDIOBJ before = SelectObject(memory, picture);
  SendMessageW(page, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
  const COLORREF inside = GetPixel(memory, 8, pageRect.bottom - 8);
  SelectObject(memory, before);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(page, screen);
  pageBrush_ = CreateSolidBrush(inside == CLR_INVALID ? GetSysColor(COLOR_BTNFACE) : inside);

  std::string error;
  logo_ = GifFromResource(GetModuleHandleW(nullptr), IDR_LOGO, GetSysColor(COLOR_BTNFACE), error);
  if (logo_) SetLogo(logo_);
}

// The template counts in dialog units, which the system has scaled by the
// dialog font; its numbers are the window's pixels on a 96-DPI screen. Each
// control's template numbers come back from the scaled values (divided by
// the scale, rounded), and the control goes to them at the window's DPI.
void TForm1::PinLayout() {
  RECT unit{0, 0, 4, 8};
  MapDialogRect(dialog_, &unit);
  const int perFourX = std::max<int>(1, unit.right), perEightY = std::max<int>(1, unit.bottom);
  layout_.clear();
  for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
    const int x = MulDiv(r.left, 4, perFourX), y = MulDiv(r.top, 8, perEightY);
    const int w = MulDiv(r.right - r.left, 4, perFourX), h = MulDiv(r.bottom - r.top, 8, perEightY);
    layout_.push_back({child, RECT{x, y, x + w, y + h}});
  }
  PlaceControls();
}

void TForm1::PlaceControls() {
  for (const auto& [child, r] : layout_)
    SetWindowPos(child, nullptr, Scaled(r.left, dpi_), Scaled(r.top, dpi_), Scaled(r.right - r.left, dpi_),
                 Scaled(r.bottom - r.top, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moved to a monitor of another DPI: the layout, the fonts, the logo and the
// icon at the new DPI, in the place the system suggests.
void TForm1::DpiChanged(UINT dpi, const RECT& suggested) {
  if (dpi == 0 || dpi == dpi_) return;
  // The dialog's own font (the labels and buttons) grows with the DPI.
  LOGFONTW face{};
  if (GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0)), sizeof face, &face)) {
    face.lfHeight = MulDiv(face.lfHeight, static_cast<int>(dpi), static_cast<int>(dpi_));
    HFONT font = CreateFontIndirectW(&face);
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(dialog_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (dialogFont_) DeleteObject(dialogFont_);
    dialogFont_ = font;
  }
  dpi_ = dpi;
  PlaceControls();
  for (HFONT* font : {&editFont_, &previewFont_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
  CreateFonts();
  SetProgramIcon();
  SendMessageW(Control(IDC_ZEILEN), TCM_SETPADDING, 0, MAKELPARAM(Scaled(TabPadding, dpi_), Scaled(3, dpi_)));
  if (logo_) SetLogo(logo_);
  ShowTexts();
  SetWindowPos(dialog_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(dialog_, nullptr, TRUE);
}

void TForm1::SetProgramIcon() {
  // The title bar's icon and the taskbar's, each in its size at this DPI.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE));
  const int big = Scaled(32, dpi_), small = Scaled(16, dpi_);
  for (auto [which, size] : {std::pair{ICON_BIG, big}, std::pair{ICON_SMALL, small}}) {
    HICON icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, size, size, 0));
    if (!icon) continue;
    if (HICON old = reinterpret_cast<HICON>(SendMessageW(dialog_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon))))
      DestroyIcon(old);
  }
}

void TForm1::FitAndCentre() {
  // The client area reaches to the right and lower edges of the controls.
  RECT content{0, 0, 0, 0};
  for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
    content.right = std::max(content.right, r.right);
    content.bottom = std::max(content.bottom, r.bottom);
  }
  AdjustFrame(content, dialog_, dpi_);
  const int w = content.right - content.left, h = content.bottom - content.top;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(dialog_, nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::FitEditFonts() {
  // "Arial" bold, 16 pixels or the nearest smaller size whose 23 capitals
  // fit between the edit's margins.
  HWND edit = Control(IDC_MASKEDIT2);
  RECT inner;
  GetClientRect(edit, &inner);
  const int room = inner.right - 2 * Scaled(EditMargin, dpi_) - 1;  // and the caret
  const std::wstring widest = WideFromUtf8(EditWidest);
  HDC dc = GetDC(edit);
  const int pixels = FittingPixels(Scaled(EditPixels, dpi_), Scaled(EditSmallest, dpi_), [&](int32_t size) {
    HFONT font = PixelFont(L"Arial", size, true, DEFAULT_PITCH | FF_SWISS);
    HGDIOBJ before = SelectObject(dc, font);
    SIZE line{};
    GetTextExtentPoint32W(dc, widest.c_str(), static_cast<int>(widest.size()), &line);
    SelectObject(dc, before);
    DeleteObject(font);
    return line.cx <= room;
  });
  ReleaseDC(edit, dc);
  editFont_ = PixelFont(L"Arial", pixels, true, DEFAULT_PITCH | FF_SWISS);
  SendDlgItemMessageW(dialog_, IDC_MASKEDIT1, WM_SETFONT, reinterpret_cast<WPARAM>(editFont_), FALSE);
  SendDlgItemMessageW(dialog_, IDC_MASKEDIT2, WM_SETFONT, reinterpret_cast<WPARAM>(editFont_), FALSE);
  const int margin = Scaled(EditMargin, dpi_);
  for (int id : {IDC_MASKEDIT1, IDC_MASKEDIT2})
    SendDlgItemMessageW(dialog_, id, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
}

INT_PTR TForm1::PageBackground(HDC dc, HWND control) {
  // The edits keep their own look (the read-only one its grey); the labels
  // that lie on the page take the page's background instead of grey patches.
  static constexpr int OnThePage[] = {IDC_STATICTEXT3, IDC_STATICTEXT4, IDC_STATICTEXT2, IDC_STATICTEXT1,
                                      IDC_STATICTEXT5};
  const int id = GetDlgCtrlID(control);
  if (!pageBrush_ || std::find(std::begin(OnThePage), std::end(OnThePage), id) == std::end(OnThePage)) return FALSE;
  LOGBRUSH colour{};
  GetObjectW(pageBrush_, sizeof colour, &colour);
  SetBkColor(dc, colour.lbColor);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<INT_PTR>(pageBrush_);
}

void TForm1::CreateFonts() {
  FitEditFonts();

  HWND preview = Control(IDC_STATICTEXT5);
  RECT box;
  GetClientRect(preview, &box);
  const int roomX = box.right - Scaled(PreviewIndent, dpi_), roomY = box.bottom - Scaled(PreviewIndent, dpi_);
  HDC dc = GetDC(preview);
  for (int pixels = Scaled(PreviewPixels, dpi_); pixels >= Scaled(PreviewSmallest, dpi_) && !previewFont_; --pixels) {
    for (const wchar_t* face : PreviewFaces) {
      HFONT font = PixelFont(face, pixels, false, FIXED_PITCH | FF_MODERN);
      HGDIOBJ before = SelectObject(dc, font);
      SIZE line{};
      TEXTMETRICW metrics{};
      GetTextExtentPoint32W(dc, PreviewWidest, static_cast<int>(wcslen(PreviewWidest)), &line);
      GetTextMetricsW(dc, &metrics);
      SelectObject(dc, before);
      if (line.cx <= roomX && metrics.tmHeight * LineCount <= roomY) {
        previewFont_ = font;
        break;
      }
      DeleteObject(font);
    }
  }
  ReleaseDC(preview, dc);
  if (previewFont_) SendMessageW(preview, WM_SETFONT, reinterpret_cast<WPARAM>(previewFont_), FALSE);
}

void TForm1::AddHint(int id, const std::wstring& text) {
  // One tooltip for the window, a tool for each control with a hint.
  if (!hint_)
    hint_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_, nullptr, nullptr, nullptr);
  if (!hint_) return;
  TTTOOLINFOW tool{};
  tool.cbSize = ToolInfoSize();
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog_;
  tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(hint_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::SetLogo(HBITMAP picture) {
  // A static control of a bitmap takes the bitmap's size: the picture
  // control is sized to its picture.
  // At the window's DPI: a copy drawn larger on a screen above 96 DPI.
  HBITMAP shown = dpi_ == DesignDpi ? picture : ScaledBitmap(picture, dpi_);
  if (!shown) shown = picture;
  const auto before = reinterpret_cast<HBITMAP>(
      SendDlgItemMessageW(dialog_, IDC_IMAGE1, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown)));
  // Common controls 6 may hand back a copy of its own of the bitmap before.
  if (before && before != logo_ && before != shownLogo_ && before != picture) DeleteObject(before);
  if (shownLogo_ && shownLogo_ != picture) DeleteObject(shownLogo_);
  shownLogo_ = shown == picture ? nullptr : shown;
}

void TForm1::SetStaticText(int id, const std::wstring& text) {
  HWND label = Control(id);
  SetWindowTextW(label, text.c_str());
  if (std::find(std::begin(AutoSized), std::end(AutoSized), id) == std::end(AutoSized)) return;
  HDC dc = GetDC(label);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT needed{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  SelectObject(dc, before);
  ReleaseDC(label, dc);
  // Plus the label's frame, if it has one.
  RECT outer, inner;
  GetWindowRect(label, &outer);
  GetClientRect(label, &inner);
  const int frameX = (outer.right - outer.left) - inner.right, frameY = (outer.bottom - outer.top) - inner.bottom;
  SetWindowPos(label, nullptr, 0, 0, needed.right + frameX, needed.bottom + frameY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(dialog_, nullptr, TRUE);
}

void TForm1::ShowTexts() {
  SetWindowTextW(dialog_, WideFromUtf8(Model.Title).c_str());
  for (const NamedControl& c : Captioned) SetStaticText(c.id, WideFromUtf8(Model.Text(c.name)));
  HWND zeilen = Control(IDC_ZEILEN);
  for (int k = 0; k < LineCount; ++k) {
    pageTexts_[k] = WideFromUtf8(Model.Text(PageNames[k]));
    if (k >= visiblePages_) continue;  // a hidden page gets it when it shows again
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = pageTexts_[k].data();
    SendMessageW(zeilen, TCM_SETITEMW, k, reinterpret_cast<LPARAM>(&item));
  }
}

// --- start-up and the close protocol --------------------------------------

void TForm1::FormCreate(const std::vector<std::string>& arguments) {
  // 1. The file dialogs open in the folder that is current now.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  dialogFolder_.assign(n, L'\0');
  dialogFolder_.resize(GetCurrentDirectoryW(n, dialogFolder_.data()));
  // 2. The logo of the working directory, if there is one.
  LoadLogo();
  // A settings file that LINEWRIGHT_CONFIG names but that is missing.
  if (const std::string missing = CheckSettingsFileAtStartup(); !missing.empty())
    ShowNotification(NotifySettingsFileMissing, missing);
  // 3. The language file beside the executable, if there is one.
  if (Model.ApplyLanguageFile(LanguageFilePath)) ShowTexts();
  // 4. The worker, suspended until the first tick.
  SerThread = new SerThreadClass(dialog_, this);
  // 5.
  IdleState = 3;
  // 6. The port range of the connect scan.
  Model.ApplyArguments(arguments);
  // 7. The heartbeat, now that the worker is there: a box of the start-up
  // that the user reads for longer than a tick ticks no worker that is not.
  SetTimer(dialog_, Timer1, Model.TimerPeriod(), nullptr);
  FitAndCentre();
}

void TForm1::LoadLogo() {
  const std::optional<std::string> bytes = ReadLogoFile(LogoFileName);
  if (!bytes) return;
  std::string error = "the file is empty";
  HBITMAP picture =
      bytes->empty() ? nullptr : GifFromBytes(bytes->data(), bytes->size(), GetSysColor(COLOR_BTNFACE), error);
  if (!picture) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetFullPathNameW(WideFromAnsi(LogoFileName).c_str(), MAX_PATH, path.data(), nullptr));
    const std::wstring text = L"The logo picture \"" + path + L"\" cannot be loaded as a GIF picture: " +
                              WideFromUtf8(error) + L". The built-in logo stays.";
    MessageBoxW(dialog_, text.c_str(), L"Fehler", MB_OK | MB_ICONERROR);
    return;
  }
  if (logo_) DeleteObject(logo_);
  logo_ = picture;
  SetLogo(logo_);
}

void TForm1::FormCloseQuery(bool& canClose) {
  // Refused once: the ticks stop the worker first, then close the window.
  canClose = Model.CloseQuery();
  if (!canClose) SetTimerPeriod(Model.TimerPeriod());
  if (Model.ClosingAfterWrite()) SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void TForm1::KeepTypedLinesAndClose() {
  KillTimer(dialog_, Timer1);
  // Typed lines that the instrument does not hold go into a file first.
  const WindowBox kept = Model.KeepTypedLines(Utf8FromWide(WindowText(Control(IDC_MASKEDIT2))));
  if (kept.shown) {
    const std::wstring text = WideFromUtf8(kept.box.text) + L"\n\n" + WideFromUtf8(kept.detail);
    MessageBoxW(dialog_, text.c_str(), WideFromUtf8(kept.box.title).c_str(), MB_OK | MB_ICONWARNING);
  }
  if (shutdownHeld_) ShutdownBlockReasonDestroy(dialog_);
  DestroyWindow(dialog_);
}

void TForm1::Timer1Timer() {
  // A shutdown held off during a write may go on now.
  if (shutdownHeld_ && !FormModel::WriteUnderWay()) shutdownHeld_ = !ShutdownBlockReasonDestroy(dialog_);
  Model.TimerTick(*this, *SerThread);
}

void TForm1::Button1Click() { SendMessageW(dialog_, WM_CLOSE, 0, 0); }

void TForm1::SetTimerPeriod(int32_t milliseconds) { SetTimer(dialog_, Timer1, milliseconds, nullptr); }

// --- the lines --------------------------------------------------------------

void TForm1::PageChanged() {
  // The tab control reports the new page while the edit still holds the
  // line of the page left: the model stores that one first.
  const int index = TabCtrl_GetCurSel(Control(IDC_ZEILEN));
  Model.ChangePage(index, Utf8FromWide(WindowText(Control(IDC_MASKEDIT2))));
  ShowPreview();
  ZeilenChange();
}

void TForm1::ZeilenChange() {
  ShowOldLine();
  // The whole line selected, the caret at its start: shown from its first character.
  HWND edit = Control(IDC_MASKEDIT2);
  const std::wstring line = WideFromUtf8(Model.NewLineText());
  SetWindowTextW(edit, line.c_str());
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, line.size(), 0);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void TForm1::ShowOldLine() {
  HWND edit = Control(IDC_MASKEDIT1);
  SetWindowTextW(edit, WideFromUtf8(Model.OldLineText()).c_str());
  SendMessageW(edit, EM_SETSEL, 0, 0);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void TForm1::StepPage(int32_t step) {
  TabCtrl_SetCurSel(Control(IDC_ZEILEN), Model.StepPage(step));
  PageChanged();
}

bool TForm1::PageKey(const MSG& message) {
  if (message.message != WM_KEYDOWN || !IsWindow(dialog_) || GetAncestor(message.hwnd, GA_ROOT) != dialog_) return false;
  if (!(GetKeyState(VK_CONTROL) & 0x8000)) return false;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (message.wParam) {
    case VK_TAB: StepPage(shift ? -1 : 1); return true;
    case VK_NEXT: StepPage(1); return true;
    case VK_PRIOR: StepPage(-1); return true;
  }
  return false;
}

void TForm1::ZeilenChanging(bool& allowChange) {
  allowChange = true;
  Model.StoreEditedLine(*this);
}

std::string TForm1::EditedLine() const { return Utf8FromWide(WindowText(Control(IDC_MASKEDIT2))); }

void TForm1::ShowPreview() {
  SetDlgItemTextW(dialog_, IDC_STATICTEXT5, WithLineBreaks(WideFromUtf8(Model.PreviewText())).c_str());
}

void TForm1::ShowPages() {
  HWND zeilen = Control(IDC_ZEILEN);
  const int32_t wanted = Model.PageVisible(LineCount - 1) ? LineCount : 3;
  if (wanted == visiblePages_) return;
  // Programmatic changes of the pages send no page-change notifications.
  for (int32_t k = visiblePages_; k < wanted; ++k) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = pageTexts_[k].data();
    SendMessageW(zeilen, TCM_INSERTITEMW, k, reinterpret_cast<LPARAM>(&item));
  }
  for (int32_t k = visiblePages_ - 1; k >= wanted; --k) TabCtrl_DeleteItem(zeilen, k);
  visiblePages_ = wanted;
  if (TabCtrl_GetCurSel(zeilen) < 0) TabCtrl_SetCurSel(zeilen, 0);
  // Hiding the selected page moved the selection: no page change of the
  // user's, so nothing is stored; the edits show the page now selected.
  if (TabCtrl_GetCurSel(zeilen) != Model.ShownPage()) {
    Model.SelectWithoutStore(TabCtrl_GetCurSel(zeilen));
    ZeilenChange();
  }
}

void TForm1::Button3Click() { Model.SaveToInstrument(*this, *SerThread); }

// --- the address file -------------------------------------------------------

std::wstring TForm1::PlacesFolder() const { return WideFromUtf8(BackupFolder()); }

namespace {

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

IShellItem* ItemOfPath(const std::wstring& path) {
  IShellItem* item = nullptr;
  if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item)))) return nullptr;
  return item;
}

}  // namespace

bool TForm1::SystemFileDialog(bool save, std::wstring& path) {
  Released<IFileDialog> dialog;
  if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog.p))))
    return false;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR |
             (save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST);
  dialog.p->SetOptions(options);
  // The folder of the file chosen last, else the start-up folder; the name
  // chosen last, else the usual one (the open dialog proposes only a file
  // that is there).
  const std::filesystem::path last(chosenFile_);
  const std::wstring folder = chosenFile_.empty() ? dialogFolder_ : last.parent_path().wstring();
  const std::wstring name = chosenFile_.empty() ? WideFromUtf8(AddressFileName) : last.filename().wstring();
  Released<IShellItem> start{ItemOfPath(folder)};
  if (start.p) dialog.p->SetFolder(start.p);
  if (save || GetFileAttributesW((std::filesystem::path(folder) / name).c_str()) != INVALID_FILE_ATTRIBUTES)
    dialog.p->SetFileName(name.c_str());
  // The backups and the unsaved files one click away.
  std::error_code ignored;
  std::filesystem::create_directories(PathFromUtf8(BackupFolder()), ignored);
  Released<IShellItem> backups{ItemOfPath(PlacesFolder())};
  if (backups.p) dialog.p->AddPlace(backups.p, FDAP_BOTTOM);
  if (FAILED(dialog.p->Show(dialog_))) return false;
  Released<IShellItem> result;
  if (FAILED(dialog.p->GetResult(&result.p))) return false;
  PWSTR chosen = nullptr;
  if (FAILED(result.p->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) return false;
  path = chosen;
  CoTaskMemFree(chosen);
  return true;
}

bool TForm1::ChooseFile(bool save, std::string& path) {
  std::wstring name;
  if (!(FileChooser ? FileChooser(save, name) : SystemFileDialog(save, name))) return false;
  chosenFile_ = name;  // proposed, in its folder, next time
  path = Utf8FromWide(name);
  return true;
}

void TForm1::ShowFileError(const std::string& text) {
  MessageBoxW(dialog_, WideFromUtf8(text).c_str(), L"Fehler", MB_OK | MB_ICONERROR);
}

// --- what the worker shows --------------------------------------------------

void TForm1::ShowNotification(uint8_t kind, const std::string& detail) {
  if (kind == NotifyGeometry) {
    // Pages 4 to 8 only for the models with eight lines; typing stops where
    // the slot's NUL must go.
    Model.ApplyGeometry();
    ShowPages();
    const int32_t limit = Model.TypingLimit();
    SendDlgItemMessageW(dialog_, IDC_MASKEDIT2, EM_SETLIMITTEXT, limit < 0 ? NoTypingLimit : limit, 0);
    return;
  }
  NotificationBox box;
  if (!NotificationBoxFor(kind, box)) return;
  // A close waits for the write's end: the program ends without further boxes.
  if (Model.ClosingAfterWrite()) return;
  static constexpr UINT Icons[] = {MB_ICONERROR, MB_ICONWARNING, MB_ICONINFORMATION};
  std::wstring text = WideFromUtf8(box.text);
  if (!detail.empty()) text += L"\n\n" + WideFromUtf8(detail);
  if (box.abortButton) AbortHook = SetWindowsHookExW(WH_CBT, AbortCaptionHook, nullptr, GetCurrentThreadId());
  MessageBoxW(dialog_, text.c_str(), WideFromUtf8(box.title).c_str(), MB_OK | Icons[static_cast<int>(box.icon)]);
  if (AbortHook) {
    UnhookWindowsHookEx(AbortHook);
    AbortHook = nullptr;
  }
}

void TForm1::DrawStatus() {
  // A path too long for the room beside Exit keeps its file name and loses
  // part of its folder; the tooltip has it whole.
  HWND label = Control(IDC_STATICTEXT1);
  std::wstring text = WideFromUtf8(Model.StatusText());
  statusTip_ = WideFromUtf8(Model.StatusTip());
  if (!statusTip_.empty()) {
    RECT outer, inner;
    GetWindowRect(label, &outer);
    GetClientRect(label, &inner);
    RECT room{0, 0, StatusRoom - ((outer.right - outer.left) - inner.right), 100};
    text.resize(text.size() + 4, L'\0');  // room for the ellipsis
    HDC dc = GetDC(label);
    HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text.data(), -1, &room, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
    SelectObject(dc, before);
    ReleaseDC(label, dc);
    text.resize(wcslen(text.c_str()));
  }
  SetStaticText(IDC_STATICTEXT1, text);
  if (hint_) {
    TTTOOLINFOW tool{};
    tool.cbSize = ToolInfoSize();
    tool.hwnd = dialog_;
    tool.uId = reinterpret_cast<UINT_PTR>(label);
    tool.lpszText = statusTip_.data();
    SendMessageW(hint_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TForm1::ShowBusy(bool busy) {
  busy_ = busy;
  POINT at;
  GetCursorPos(&at);
  if (WindowFromPoint(at) && GetAncestor(WindowFromPoint(at), GA_ROOT) == dialog_)
    SetCursor(LoadCursorW(nullptr, busy || Model.ClosingAfterWrite() ? IDC_APPSTARTING : IDC_ARROW));
}

void TForm1::EnableButtons(uint8_t buttons, bool enabled) {
  Model.EnableButtons(buttons, enabled);
  EnableWindow(Control(IDC_BUTTON3), Model.ButtonEnabled(SaveToInstrumentButton));
  EnableWindow(Control(IDC_BUTTON4), Model.ButtonEnabled(SaveToFileButton));
  EnableWindow(Control(IDC_BUTTON5), Model.ButtonEnabled(LoadFromFileButton));
}

