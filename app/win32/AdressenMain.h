// The main window Form1 as a native Win32 dialog: the start-up, the language
// file, the heartbeat timer with the close protocol, the message boxes and
// the editing of one line at a time. The layout is the dialog resource of
// AdressenMain.rc; one dialog procedure forwards to the handlers below. The
// window never talks to the instrument; the worker (SerThread.h) does.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SerThreadClass;

// What a component of the window is; the language file changes only buttons,
// static texts and tab pages.
enum class ComponentKind { Panel, Image, PageControl, TabSheet, StaticText, Edit, Button, Timer };

struct FormComponent {
  int id;  // the control's identifier; for a tab page, its index
  ComponentKind kind;
  int32_t key;  // key in the language file; 0 = not localised
};

inline constexpr const char* FormTitle = "Adress for KALMITRON & TESSAVINOR";
inline constexpr int32_t FormTitleKey = 50;
inline constexpr const char* LanguageFileName = "adress.ini";
inline constexpr const char* LogoFileName = "myimage.gif";
inline constexpr UINT TickPeriod = 1000;  // ms, the heartbeat
inline constexpr UINT ClosePeriod = 100;  // ms, the ticks while the window closes
inline constexpr UINT_PTR Timer1 = 1;     // the heartbeat's timer identifier

class TForm1 {
 public:
  // Creates the dialog (hidden until Show). languageFolder: where
  // "adress.ini" is looked up (the executable's folder in the program).
  // arguments: the program's arguments, the program name first, in the
  // system's 8-bit code page.
  TForm1(HINSTANCE instance, const std::string& languageFolder, const std::vector<std::string>& arguments);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return dialog_; }
  void Show();

  // The instrument worker: created suspended at start-up, started by the
  // first tick, never destroyed while it still runs.
  SerThreadClass* SerThread = nullptr;
  // Full path of the language file, kept for the program's lifetime.
  std::string LanguageFilePath;

  // Every component the window owns, in creation order.
  const std::vector<FormComponent>& Components() const { return components_; }
  HWND Control(int id) const { return GetDlgItem(dialog_, id); }
  // The text of a button, static text or tab page, and its new text (UTF-16).
  std::wstring ComponentText(const FormComponent& c) const;
  void SetComponentText(const FormComponent& c, const std::wstring& text);
  std::wstring Caption() const;
  void SetCaption(const std::wstring& text);

  // Handlers.
  void FormCloseQuery(bool& canClose);
  void Timer1Timer();
  void Button1Click();
  void ZeilenChange();
  void ZeilenChanging(bool& allowChange);
  void Button3Click();
  void Button4Click();
  void Button5Click();

  // What the worker has the main thread show (SerThreadClass forwards here).
  void ShowNotification(uint8_t kind, const std::string& detail = {});
  void ShowStatus(const std::string& text);
  void EnableButtons(uint8_t buttons, bool enabled);
  void ShowWriteResult(const std::string& text, bool append);
  void ShowOldLine();

  int32_t ActivePageIndex() const { return shownPage_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void InitDialog();
  void PinLayout();
  void FitAndCentre();
  void CreateFonts();
  void AddHint(int id, const wchar_t* text);
  void FormCreate(const std::vector<std::string>& arguments);
  void LoadLogo();
  void SetLogo(HBITMAP picture);
  void SetStaticText(int id, const std::wstring& text);
  void SetPageVisibility(bool allPages);
  void PageChanging();
  void PageChanged();
  bool ChooseFile(bool save, std::string& path);
  void ShowFileError(const std::string& text);

  HWND dialog_ = nullptr;
  HWND hint_ = nullptr;
  HFONT editFont_ = nullptr;
  HFONT previewFont_ = nullptr;
  HBITMAP logo_ = nullptr;
  std::vector<FormComponent> components_;
  std::array<std::wstring, 8> pageTexts_;
  int32_t visiblePages_ = 8;
  int32_t shownPage_ = 0;
  std::wstring dialogFolder_;
  std::wstring chosenFile_;
};

// The one window of the program; null while there is none.
extern TForm1* Form1;
