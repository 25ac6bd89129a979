// The main window Form1 as a native Win32 dialog: it draws the form model
// (FormModel.h: texts, enabling, pages, the line being edited, the preview,
// the close protocol's steps) and forwards its events to it. The layout is
// the dialog resource of AdressenMain.rc; one dialog procedure forwards to
// the handlers below. The window never talks to the instrument; the worker
// (SerThread.h) does.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FormModel.h"
#include "FormView.h"

class SerThreadClass;

inline constexpr const char* LogoFileName = "myimage.gif";
inline constexpr UINT_PTR Timer1 = 1;  // the heartbeat's timer identifier

class TForm1 : public FormView {
 public:
  // Creates the dialog (hidden until Show). languageFolder: where
  // "adress.ini" is looked up (the executable's folder in the program).
  // arguments: the program's arguments, the program name first, in the
  // system's 8-bit code page.
  TForm1(HINSTANCE instance, const std::string& languageFolder, const std::vector<std::string>& arguments);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return dialog_; }
  void Show();

  // What the window shows and enables; the window only draws it.
  FormModel Model;

  // The instrument worker: created suspended at start-up, started by the
  // first tick, never destroyed while it still runs.
  SerThreadClass* SerThread = nullptr;
  // Full path of the language file, kept for the program's lifetime.
  std::string LanguageFilePath;

  HWND Control(int id) const { return GetDlgItem(dialog_, id); }

  // Handlers: each is a call on the form model.
  void FormCloseQuery(bool& canClose);
  void Timer1Timer();
  void Button1Click();
  void ZeilenChange() override;
  void ZeilenChanging(bool& allowChange);
  void Button3Click();
  void Button4Click() { Model.SaveToFile(*this); }
  void Button5Click() { Model.LoadFromFile(*this); }

  // What the worker has the main thread show (SerThreadClass forwards here).
  void ShowNotification(uint8_t kind, const std::string& detail = {}) override;
  void ShowStatus(const std::string& text) override { Model.ShowStatus(*this, text); }
  void EnableButtons(uint8_t buttons, bool enabled) override;
  void ShowWriteResult(const std::string& text, bool append) override { Model.ShowWriteResult(*this, text, append); }
  void ShowTakenOverLines(const std::string& id) override { Model.ShowTakenOverLines(*this, id); }
  void StoreEditedLine() override { Model.StoreEditedLine(*this); }
  void ShowOldLine() override;
  void ShowUnsavedFile(const std::string& path) override { Model.ShowUnsaved(*this, path); }
  void ShowBusy(bool busy) override;
  // The page keys (Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn, Ctrl+PgUp) from
  // anywhere in the window, before the dialog's own keys: true when taken.
  bool PageKey(const MSG& message);
  // The page `step` pages on from the shown one, as a click on its tab.
  void StepPage(int32_t step);

  // The file dialogs' choice, for tests: stands in for the system's dialog
  // when set (save: the save dialog) and answers with a UTF-16 path.
  std::function<bool(bool save, std::wstring& path)> FileChooser;
  // The folder that the file dialogs add to their side bar.
  std::wstring PlacesFolder() const;
  // The status line's tooltip: the full path of a file it names.
  const std::wstring& StatusTip() const { return statusTip_; }

  int32_t ActivePageIndex() const { return Model.ShownPage(); }

  // What the form model's handlers draw and read (FormView.h).
  std::string EditedLine() const override;
  void ShowPreview() override;
  void DrawStatus() override;
  void SetTimerPeriod(int32_t milliseconds) override;
  void CloseWindow() override { Button1Click(); }
  bool ChooseFile(bool save, std::string& path) override;
  void ShowFileError(const std::string& text) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void InitDialog();
  void PinLayout();
  void PlaceControls();
  void DpiChanged(UINT dpi, const RECT& suggested);
  void SetProgramIcon();
  void FitAndCentre();
  void CreateFonts();
  void AddHint(int id, const std::wstring& text);
  void FormCreate(const std::vector<std::string>& arguments);
  void LoadLogo();
  void SetLogo(HBITMAP picture);
  // The model's title and captions on the controls.
  void ShowTexts();
  void SetStaticText(int id, const std::wstring& text);
  void ShowPages();
  void PageChanged();
  bool SystemFileDialog(bool save, std::wstring& path);
  void FitEditFonts();
  INT_PTR PageBackground(HDC dc, HWND control);
  void KeepTypedLinesAndClose();

  HWND dialog_ = nullptr;
  HWND hint_ = nullptr;
  HFONT editFont_ = nullptr;
  HBRUSH pageBrush_ = nullptr;  // the tab page's own background
  std::wstring statusTip_;
  bool busy_ = false;
  bool shutdownHeld_ = false;
  HFONT previewFont_ = nullptr;
  HBITMAP logo_ = nullptr;
  // The DPI the window is drawn at; each control's place at 96 DPI.
  UINT dpi_ = 96;
  std::vector<std::pair<HWND, RECT>> layout_;
  HBITMAP shownLogo_ = nullptr;  // the logo at dpi_, when that is not 96
  HFONT dialogFont_ = nullptr;   // the dialog's font at dpi_, once it moved to another DPI
  std::array<std::wstring, 8> pageTexts_;  // the tab control keeps its own copies
  int32_t visiblePages_ = 8;
  std::wstring dialogFolder_;
  std::wstring chosenFile_;
};

// The one window of the program; null while there is none.
extern TForm1* Form1;
