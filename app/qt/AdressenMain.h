// The main window Form1: its controls, the start-up, the language file, the
// heartbeat timer with the close protocol, and the editing of one line at a
// time. The window never talks to the instrument; the worker does.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "FormModel.h"
#include "FormView.h"

class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class SerThreadClass;

inline constexpr const char* LogoFileName = "myimage.gif";

class TForm1 : public QWidget, public FormView {
  Q_OBJECT

 public:
  // languageFolder: where "adress.ini" is looked up first (the executable's
  // folder in the program); then ../share/linewright beside it
  // (FindLanguageFile). arguments: the program's arguments, the program name
  // first, as QCoreApplication::arguments() gives them.
  TForm1(const QString& languageFolder, const QStringList& arguments, QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, in the order the window creates them.
  QFrame* Panel1;
  QLabel* Image1;
  QTabWidget* Zeilen;
  std::array<QWidget*, 8> TabSheets;  // TabSheet1 .. TabSheet8
  QLabel* StaticText3;
  QLineEdit* MaskEdit1;
  QLabel* StaticText4;
  QLineEdit* MaskEdit2;
  QLabel* StaticText5;
  QLabel* StaticText2;
  QLabel* StaticText1;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Button1;
  QTimer* Timer1;

  // The file dialogs of the address file, made on first use; they open in
  // the folder that was current at start-up until the user picks a file.
  QFileDialog* SaveDialog1();
  QFileDialog* OpenDialog1();

  // The instrument worker: created suspended at start-up, started by the
  // first tick, never destroyed while it still runs.
  SerThreadClass* SerThread = nullptr;

  // Full path of the language file, kept for the program's lifetime.
  QString LanguageFilePath;

  // What the window shows and enables, decided without the toolkit; the
  // window draws it.
  FormModel Model;

  // The model's title and captions into the controls.
  void ShowTexts();
  // A static text's new text; labels sized to their text follow it.
  void SetStaticText(QLabel* label, const QString& text);

  // Handlers: each is a call on the form model.
  void FormCloseQuery(bool& canClose);
  void Timer1Timer();
  void Button1Click();
  // The page of Zeilen has changed (or the lines were reloaded): show the
  // selected line in the two edits and focus the new-line edit.
  void ZeilenChange() override;
  // The page is about to change (or the lines are about to be used): store
  // the new-line edit into its slot of NewLines and rebuild the preview.
  // Never refuses the change.
  void ZeilenChanging(bool& allowChange);
  // "Save to instrument": store the line being edited, ask the worker to write.
  void Button3Click();
  // "Save to FILE" and "Load from FILE" (the address file).
  void Button4Click() { Model.SaveToFile(*this); }
  void Button5Click() { Model.LoadFromFile(*this); }

  // What the worker has the main thread show (SerThreadClass forwards here).
  // kind: a NotifyKind of WorkerHost.h; a box returns when it was closed.
  // detail (UTF-8): shown below the box's text when not empty.
  void ShowNotification(uint8_t kind, const std::string& detail = {}) override;
  // The status line; text in Windows-1252 as the link gives it.
  void ShowStatus(const std::string& text) override { Model.ShowStatus(*this, text); }
  // buttons: a mask of WorkerHost.h's SaveToInstrumentButton ...
  void EnableButtons(uint8_t buttons, bool enabled) override;
  void ShowWriteResult(const std::string& text, bool append) override { Model.ShowWriteResult(*this, text, append); }
  void ShowTakenOverLines(const std::string& id) override { Model.ShowTakenOverLines(*this, id); }
  void StoreEditedLine() override { Model.StoreEditedLine(*this); }
  // The old-line edit shows the selected line of OldLines.
  void ShowOldLine() override;
  // Typed lines were kept in this file (UTF-8): the status line names it.
  void ShowUnsavedFile(const std::string& path) override { Model.ShowUnsaved(*this, path); }
  // A connect or a write runs: the busy cursor.
  void ShowBusy(bool busy) override;
  // Ctrl+Tab, Ctrl+PgDn, Enter in the new-line edit (+1), Ctrl+Shift+Tab,
  // Ctrl+PgUp (-1): the page changes as a click on its tab changes it.
  void StepPage(int32_t step);

  // What the form model's handlers draw and read (FormView.h).
  std::string EditedLine() const override;
  void ShowPreview() override;
  void DrawStatus() override;
  void SetTimerPeriod(int32_t milliseconds) override;
  void CloseWindow() override { close(); }
  bool ChooseFile(bool save, std::string& path) override;
  void ShowFileError(const std::string& text) override;

  // The page whose line the edits show; while the page changes, the one
  // being left.
  int32_t ActivePageIndex() const { return Model.ShownPage(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateControls();
  void FormCreate(const QStringList& arguments);
  void LoadLogo();
  void FitAndCentre();
  void PageChanged(int index);
  QFileDialog* MakeDialog(const char* name, bool save);
  // The chosen file of an accepted dialog, proposed by it next time.
  QString ChosenFile(QFileDialog* dialog);
  // The edits' font: "Arial" bold at the largest size up to 16 pixels that
  // holds a line of 23 capitals in them.
  void FitEditFont();

  QString dialogFolder_;
  QFileDialog* saveDialog_ = nullptr;
  QFileDialog* openDialog_ = nullptr;
};

// The one window of the program; null while there is none.
extern TForm1* Form1;

// Qt's own texts (the buttons of the message boxes, the file dialogs) in the
// user's language, from the system's Qt translations, when they are there.
// Returns the translator installed, or nullptr when there is none for it.
class QTranslator;
QTranslator* LoadToolkitTranslations(const QLocale& language);
