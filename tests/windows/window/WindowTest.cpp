// The Win32 window in-process, under Wine on a virtual display: the worker
// thread's frame on the dialog's message queue, the close protocol, and what
// the window draws of the form model where the toolkit decides (the preview
// against its control, hidden pages).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AddressLines.h"
#include "win32/AdressenMain.h"
#include "Backup.h"
#include "InstrumentWorker.h"
#include "Utf16_win.h"
#include "FormState.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "win32/SerThread.h"
#include "UserLanguages.h"
#include "Utf8Path.h"
#include "resource.h"

namespace {

using namespace std::chrono_literals;

// The exit code of the last WM_QUIT that PumpUntil took; -1 for none.
int QuitCode = -1;

// Runs the thread's messages until the condition holds; false after 10 s.
bool PumpUntil(const std::function<bool()>& done, HWND dialog = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The condition is asked before the clock and the queue, so one that already holds returns true
  // without taking a message.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageW hands out WM_QUIT like any other message and does not end the loop. The code
      // is kept for the test that asks for it, and the pumping goes on.
      if (message.message == WM_QUIT) {
        QuitCode = static_cast<int>(message.wParam);
        continue;
      }
      // A message that IsDialogMessageW handled must not be dispatched a second time. IsWindow is
      // asked for each message, as an earlier one of the same round may have destroyed the dialog.
      if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string TempFolder() {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  // The process number keeps two runs at the same time apart. The closing backslash lets callers
  // append a file name directly.
  std::string folder = std::string(base) + "lw-window-test-" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// --- the worker thread's frame ------------------------------------------------

// A window that runs the routines handed over, as the dialog does.
LRESULT CALLBACK HandOverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The worker's pointer lies in the window's user data, which SetUp fills after it has made the
  // worker. The worker is not started before that, so no routine comes while the pointer is still
  // null.
  if (message == WM_HANDED_OVER) {
    reinterpret_cast<SerThreadClass*>(GetWindowLongPtrW(window, GWLP_USERDATA))->RunHandedOver();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Joins a worker to a message-only window whose procedure runs what the worker hands over. A test
// sets OnPass, starts the worker and pumps messages where routines are expected. passes_ is atomic
// because the worker's thread counts and the test's thread reads.
class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFormState();
    WNDCLASSW type{};
    type.lpfnWndProc = HandOverProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"lw-hand-over";
    // From the second test on the class is already registered and this call fails. That does no
    // harm, since the window is made from the first registration; the assertion below checks the
    // window itself.
    RegisterClassW(&type);
    window_ = CreateWindowW(L"lw-hand-over", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    worker_ = new SerThreadClass(window_, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(worker_));
  }
  void TearDown() override {
    // The stop is requested before Start, so that a worker which the test never started runs only
    // to its end and makes no pass. Without the Start its suspended thread could not end and Join
    // would run out of time. The worker is deleted only after the Join, and its window goes last.
    worker_->RequestStop();
    worker_->WakeUp();
    worker_->Start();
    EXPECT_TRUE(worker_->Join(5000));
    delete worker_;
    DestroyWindow(window_);
    ResetFormState();
  }

  HWND window_ = nullptr;
  SerThreadClass* worker_ = nullptr;
  std::atomic<int> passes_{0};
};

// The frame itself (wake-ups, the stop request, the order of the hand-over)
// is tested without a toolkit (tests/app/WorkerFrameTest.cpp); here what the
// Win32 worker adds: its thread, created suspended, and the dialog's queue.
TEST_F(Worker, CreatedSuspendedThenPassesOnceStarted) {
  worker_->OnPass = [&] { ++passes_; };
  // A wake-up that comes before the start must not set the suspended thread going; the 50 ms give
  // a wrong pass time to show.
  worker_->WakeUp();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(passes_.load(), 0) << "a worker created suspended made a pass";
  worker_->Start();
  ASSERT_TRUE(PumpUntil([&] { return passes_.load() >= 1; }));
}

TEST_F(Worker, StopRequestedBeforeTheStartRunsNoPassAndCountsOneCloseStage) {
  worker_->OnPass = [&] { ++passes_; };
  // The stage is set by hand to the one before the last. The worker's end must add exactly one, 2
  // to 3, although no pass was made.
  CloseStage = 2;
  worker_->RequestStop();
  worker_->Start();
  ASSERT_TRUE(worker_->Join(5000));
  EXPECT_EQ(passes_.load(), 0);
  EXPECT_EQ(CloseStage.load(), 3);
}

TEST_F(Worker, RoutinesReachTheDialogsThreadInTheirOrder) {
  // Taken on the thread that pumps the messages, which is the one the routines must run on.
  const DWORD mainThread = GetCurrentThreadId();
  std::mutex mutex;
  std::vector<std::string> ran;
  std::atomic<bool> done{false};
  bool allOnMainThread = true;
  worker_->OnPass = [&] {
    // Only the first pass does the work. The worker is stopped in TearDown, when this test's local
    // variables are gone, so later passes touch nothing but the fixture's counter.
    if (passes_++ > 0) return;
    // The notes are made on the dialog's thread and "after" on the worker's, hence the mutex
    // around the list.
    auto note = [&](const char* what) {
      std::lock_guard lock(mutex);
      ran.push_back(what);
      allOnMainThread = allOnMainThread && GetCurrentThreadId() == mainThread;
    };
    // Each routine takes its own copy of note, since a queued one may run after this statement;
    // the copies still refer to the test's list and mutex.
    worker_->Queue([=] { note("queued 1"); });
    worker_->Queue([=] { note("queued 2"); });
    // Blocks the worker until the routine has run, which takes the PumpUntil below to dispatch the
    // window's message.
    worker_->Synchronize([=] { note("synchronous"); });
    // Synchronize returned: its routine has run, and the queued ones before it.
    {
      std::lock_guard lock(mutex);
      ran.push_back("after");
    }
    done = true;
  };
  worker_->Start();
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  std::lock_guard lock(mutex);
  // "after" in the last place proves that Synchronize waited, and "synchronous" in the third that
  // it did not overtake the queue.
  EXPECT_EQ(ran, (std::vector<std::string>{"queued 1", "queued 2", "synchronous", "after"}));
  EXPECT_TRUE(allOnMainThread);
}

// --- the window -------------------------------------------------------------------

class Window : public ::testing::Test {
 protected:
  // The form, the lines and the link keep their state in globals, so it is reset both before and
  // after each test; otherwise a test would start with the stage or the lines of the one before.
  void SetUp() override {
    ResetFormState();
    ResetAddressLines();
    ResetLink();
    folder_ = TempFolder();
    // The quit that an earlier window's end posted would end a modal loop.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  void TearDown() override {
    // The form goes before its folder and before the globals it works on are reset. In a test that
    // opened none, the pointer is null and delete does nothing.
    delete form_;
    DeleteFileA((folder_ + "adress.ini").c_str());
    // Only an empty folder can be removed this way, so a test that puts other files into it has to
    // delete them itself.
    RemoveDirectoryA(folder_.c_str());
    ResetFormState();
    ResetAddressLines();
    ResetLink();
  }
  // The window with a worker that makes no instrument traffic.
  void Open() {
    // The arguments hold the program's name alone, as in a start without options. The constructor
    // already makes the dialog and reads the language file, so a test writes its adress.ini before
    // it calls Open.
    form_ = new TForm1(GetModuleHandleW(nullptr), folder_, {"linewright.exe"});
    ASSERT_NE(form_->Handle(), nullptr);
    // Set before any message is pumped. The worker is started by the window's first tick, so no
    // pass runs with another routine.
    form_->SerThread->OnPass = [this] { ++passes_; };
    form_->Show();
  }
  std::wstring Text(int id) {
    // Longer texts would be cut at 511 characters. The longest preview, eight lines of 23 letters
    // with their line ends, is 8 * 25 = 200.
    wchar_t buffer[512] = {};
    GetDlgItemTextW(form_->Handle(), id, buffer, 512);
    return buffer;
  }
  // Puts the text into the control only; when it reaches NewLines is what the tests look at.
  void TypeNewLine(const wchar_t* text) { SetDlgItemTextW(form_->Handle(), IDC_MASKEDIT2, text); }
  // The user picks a page, as a click on its tab does.
  void SelectPage(int page) {
    HWND zeilen = form_->Control(IDC_ZEILEN);
    // TabCtrl_SetCurSel sends no notifications, so both are sent by hand in the order of a real
    // click: TCN_SELCHANGING while the old page is still selected, so that its line can be stored,
    // then TCN_SELCHANGE to show the new one. Pages count from 0.
    NMHDR header{zeilen, IDC_ZEILEN, static_cast<UINT>(TCN_SELCHANGING)};
    SendMessageW(form_->Handle(), WM_NOTIFY, IDC_ZEILEN, reinterpret_cast<LPARAM>(&header));
    TabCtrl_SetCurSel(zeilen, page);
    header.code = static_cast<UINT>(TCN_SELCHANGE);
    SendMessageW(form_->Handle(), WM_NOTIFY, IDC_ZEILEN, reinterpret_cast<LPARAM>(&header));
  }

  std::string folder_;
  TForm1* form_ = nullptr;
  std::atomic<int> passes_{0};
};

TEST_F(Window, ThePreviewShowsEightLinesOfTwentyThreeOfTheWidestLetters) {
  Open();
  LineStride = 24;
  // 23 letters and the closing zero fill a slot of 24. W and M alternate, so both of the wide
  // letters are measured.
  for (int k = 0; k < LineCount; ++k) StoreSlotText(NewLines, k, LineStride, std::string(23, k % 2 ? 'M' : 'W'));
  // As after a take-over: the selected line shown, stored back, the preview built.
  form_->ZeilenChange();
  bool allowChange = true;
  form_->ZeilenChanging(allowChange);

  HWND preview = form_->Control(IDC_STATICTEXT5);
  RECT box;
  GetClientRect(preview, &box);
  HDC dc = GetDC(preview);
  // A device context from GetDC starts with the system's default font; without the control's own
  // font the measured size would say nothing about what it draws.
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(preview, WM_GETFONT, 0, 0)));
  RECT needed{0, 0, 0, 0};
  const std::wstring shown = Text(IDC_STATICTEXT5);
  // DT_CALCRECT draws nothing and only grows the rectangle to the size of the text. DT_NOPREFIX
  // lets an ampersand count as a letter.
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &needed, DT_CALCRECT | DT_NOPREFIX);
  SelectObject(dc, before);
  ReleaseDC(preview, dc);
  // The last line ends with a line feed too, so eight lines give eight of them.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), L'\n'), 8);
  EXPECT_LE(needed.right, box.right) << "the lines are wider than the box";
  EXPECT_LE(needed.bottom, box.bottom) << "the eight lines are higher than the box";
}

TEST_F(Window, AThreeLineModelWhilePageFiveIsSelectedStoresNothingAndShowsPageOne) {
  Open();
  LineStride = 24;
  // Type n is bit n - 1 of the mask: type 6 is 1 << 5 = 0x20, and type 5 below is 1 << 4 = 0x10.
  InstrumentTypeMask = 0x0020;  // type 6: eight lines
  StoreSlotText(NewLines, 0, LineStride, "first");
  StoreSlotText(NewLines, 4, LineStride, "fifth");
  form_->ZeilenChange();
  SelectPage(4);
  ASSERT_EQ(form_->ActivePageIndex(), 4);
  TypeNewLine(L"typed on page five");
  // Copied after the typing, so the comparison below fails if the text of the edit is stored while
  // the geometry changes.
  const LineBuffer before = NewLines;

  InstrumentTypeMask = 0x0010;  // type 5: three lines of 21
  LineStride = 21;
  // The stride has already changed while the edit still shows a line of the old layout. Stored
  // now, line five would land at 4 * 21 = 84 and not at its 4 * 24 = 96, in a model that has only
  // three lines.
  form_->ShowNotification(NotifyGeometry);
  EXPECT_EQ(NewLines, before) << "changing the geometry stored an edit";
  EXPECT_EQ(SendDlgItemMessageW(form_->Handle(), IDC_ZEILEN, TCM_GETITEMCOUNT, 0, 0), 3);
  // Index 4 does not exist among three pages, so the selection goes back to the first.
  EXPECT_EQ(form_->ActivePageIndex(), 0);
  // One place of the 21 is the closing zero.
  EXPECT_EQ(SendDlgItemMessageW(form_->Handle(), IDC_MASKEDIT2, EM_GETLIMITTEXT, 0, 0), 20);

  // The way back to eight lines must bring the removed pages again.
  InstrumentTypeMask = 0x0020;
  LineStride = 24;
  form_->ShowNotification(NotifyGeometry);
  EXPECT_EQ(SendDlgItemMessageW(form_->Handle(), IDC_ZEILEN, TCM_GETITEMCOUNT, 0, 0), 8);
}

TEST_F(Window, TheLanguageFileChangesTheCaptionsItNames) {
  std::ofstream(folder_ + "adress.ini") << "[Sprache]\r\n12=Ins Ger\xE4t schreiben\r\n3=Zeile 3\r\n50=Adressen\r\n";
  Open();
  EXPECT_EQ(Text(IDC_BUTTON3), L"Ins Ger\u00E4t schreiben");
  // The file has no entry for this button, so the built-in text stays.
  EXPECT_EQ(Text(IDC_BUTTON4), L"Save to FILE");
  wchar_t caption[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = caption;
  item.cchTextMax = 64;
  // The tab's index counts from 0, so 2 is the page of line three.
  SendDlgItemMessageW(form_->Handle(), IDC_ZEILEN, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(caption, L"Zeile 3");
  wchar_t title[64] = {};
  GetWindowTextW(form_->Handle(), title, 64);
  EXPECT_STREQ(title, L"Adressen");
}

// What a message box shows, read from another thread while it is open; the
// box is then closed with its one button.
struct SeenBox {
  std::wstring title, text;
  std::vector<std::wstring> buttons;
};

// Goes through the enumeration's LPARAM, since a lambda used as a Windows callback cannot capture:
// form is the window to pass over, found takes the result.
struct BoxSearch {
  HWND form;
  HWND found;
};

// A shown window of the thread that owner owns (a file dialog, or the
// question a dialog asks); nullptr while there is none.
HWND OwnedWindow(DWORD thread, HWND owner) {
  BoxSearch search{owner, nullptr};
  EnumThreadWindows(thread, [](HWND w, LPARAM param) -> BOOL {
    auto* s = reinterpret_cast<BoxSearch*>(param);
    // Asking for the owner keeps out the thread's other windows. A dialog not yet shown is passed
    // over too, and the caller asks again.
    if (w == s->form || !IsWindowVisible(w) || GetWindow(w, GW_OWNER) != s->form) return TRUE;
    s->found = w;
    return FALSE;
  }, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A file dialog's name field: its first edit that holds text; nullptr when
// it has none.
HWND FilledEdit(HWND dialog) {
  HWND edit = nullptr;
  // EnumChildWindows also visits the children of children, so an edit inside a combo box is found
  // as well.
  EnumChildWindows(dialog, [](HWND w, LPARAM param) -> BOOL {
    wchar_t type[16] = {}, text[260] = {};
    GetClassNameW(w, type, 16);
    GetWindowTextW(w, text, 260);
    if (std::wstring(type) != L"Edit" || !text[0]) return TRUE;
    *reinterpret_cast<HWND*>(param) = w;
    return FALSE;
  }, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

// Must run on another thread than the box's, because the call that shows the box returns only
// after it was closed. If none appears within 10 s the result is empty and the caller's
// comparisons fail.
SeenBox ReadAndCloseBox(DWORD ownerThread, HWND form) {
  SeenBox seen;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  BoxSearch search{form, nullptr};
  while (!search.found && std::chrono::steady_clock::now() < deadline) {
    // A dialog of the thread other than the window, shown (its texts are set).
    EnumThreadWindows(ownerThread, [](HWND w, LPARAM param) -> BOOL {
      auto* s = reinterpret_cast<BoxSearch*>(param);
      wchar_t type[16] = {};
      GetClassNameW(w, type, 16);
      // The form is a dialog of the same class as a message box, so it has to be excluded by its
      // handle.
      if (w == s->form || std::wstring(type) != L"#32770" || !IsWindowVisible(w)) return TRUE;
      s->found = w;
      return FALSE;
    }, reinterpret_cast<LPARAM>(&search));
    if (!search.found) std::this_thread::sleep_for(10ms);
  }
  HWND box = search.found;
  if (!box) return seen;
  wchar_t text[512] = {};
  GetWindowTextW(box, text, 512);
  seen.title = text;
  HWND button = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t type[16] = {};
    GetClassNameW(child, type, 16);
    text[0] = 0;
    GetWindowTextW(child, text, 512);
    if (std::wstring(type) == L"Button") {
      seen.buttons.push_back(text);
      // Every button is listed for the comparison, and the last one found is pressed; with the one
      // button that is expected this is the same.
      button = child;
    } else if (std::wstring(type) == L"Static" && text[0]) {
      seen.text = text;
    }
  }
  // Posted and not sent: the box's own thread handles the click, and the watcher can finish
  // without waiting for it. The command carries the button's own number, as OK and Abort differ.
  if (button) PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return seen;
}

TEST_F(Window, TheWorkersMessageBoxesHaveTheirTitleTextAndOneButton) {
  using GetStringFn = LPCWSTR(WINAPI*)(UINT);
  // user32 gives the button captions in the system's language through this export. It is looked up
  // at run time, and where it is absent the English words are taken. The index is the button's
  // number less one: IDOK is 1 and asks for 0, IDABORT is 3 and asks for 2.
  auto getString = reinterpret_cast<GetStringFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "MB_GetString")));
  const std::wstring abort = getString && getString(IDABORT - 1) ? getString(IDABORT - 1) : L"Abort";
  const std::wstring ok = getString && getString(IDOK - 1) ? getString(IDOK - 1) : L"OK";
  struct Case {
    uint8_t kind;
    const wchar_t* title;
    const wchar_t* text;
    std::wstring button;
  };
  const Case cases[] = {
      {NotifyNoLink, L"Fehler", L"COM1 and COM2 not available", abort},
      {NotifyNoInstrument, L"Warnung", L"no instrument found", ok},
      {NotifyWriteError, L"Warnung", L"write error", ok},
      {NotifyNoAddressMemory, L"Warnung", L"no adress memory", ok},
      {NotifyWriteDone, L"Information", L"  OK        ", ok},
      {NotifySettingsFileMissing, L"Warnung", L"The settings file is missing; linewright goes on without it.", ok},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    SeenBox seen;
    std::atomic<bool> read{false};
    // main and form are captured with values taken on the test's thread. Asked inside the lambda,
    // GetCurrentThreadId would give the watcher's own number and no box would be found.
    std::thread watcher([&, main = GetCurrentThreadId(), form = form_->Handle()] {
      seen = ReadAndCloseBox(main, form);
      read = true;
    });
    form_->ShowNotification(c.kind);  // returns when the box was closed
    // seen is a plain variable written by the watcher, so it may be read only after the join.
    watcher.join();
    ASSERT_TRUE(read.load());
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.text, c.text);
    // Comparing the whole list also checks that there is no second button.
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{c.button});
  }
}

TEST_F(Window, EscStartsTheCloseProtocolWhichStopsTheWorkerBeforeTheWindowCloses) {
  Open();
  // The variable is shared by all tests of this file and may hold the code of an earlier window's
  // end.
  QuitCode = -1;
  HWND dialog = form_->Handle();
  ASSERT_TRUE(PumpUntil([&] { return passes_.load() >= 1; }, dialog)) << "the first tick started no worker";

  // Esc in the new-line edit presses Exit: the request is refused once.
  MSG esc{};
  esc.hwnd = form_->Control(IDC_MASKEDIT2);
  esc.message = WM_KEYDOWN;
  esc.wParam = VK_ESCAPE;
  // The message is handed over directly, without the queue. IsDialogMessageW turns Esc into the
  // dialog's cancel command and returns true because it took the key.
  ASSERT_TRUE(IsDialogMessageW(dialog, &esc));
  EXPECT_TRUE(IsWindow(dialog));
  // One request counts as stage 1; the later stages need the ticks that the pumping below lets
  // through.
  EXPECT_EQ(CloseStage.load(), 1);

  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }, dialog)) << "the window never closed";
  EXPECT_EQ(CloseStage.load(), 3) << "the window closed before the worker ended";
  EXPECT_TRUE(form_->SerThread->Join(1000));
  // The message loop ends with exit status 0.
  MSG quit;
  // PumpUntil stops as soon as the window is gone. The quit may then have been taken already, with
  // its code in QuitCode, or may still lie in the queue; both cases are covered here.
  if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) QuitCode = static_cast<int>(quit.wParam);
  EXPECT_EQ(QuitCode, 0);
}

// --- the window as a technician uses it ------------------------------------------

std::vector<std::filesystem::path> UnsavedFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code a missing folder gives an empty list and no exception. rfind from position
  // 0 compares only the start of the name.
  for (const auto& entry : std::filesystem::directory_iterator(WideFromUtf8(BackupFolder()), ec))
    if (entry.path().filename().wstring().rfind(L"unsaved_", 0) == 0) files.push_back(entry.path());
  return files;
}

// Clears the backup folder of such files, whichever test left them, so that the counts in the
// tests below start from none.
void RemoveUnsavedFiles() {
  for (const auto& f : UnsavedFiles()) DeleteFileW(f.c_str());
}

std::string Contents(const std::filesystem::path& path) {
  // Binary, because the saved slots contain zero bytes and the tests compare sizes byte for byte.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Window, LongLinesAreShownFromTheirFirstCharacterInAFontThatHoldsThem) {
  Open();
  LineStride = 24;
  for (int k = 0; k < LineCount; ++k) {
    // 22 characters, one less than a line of this stride can hold.
    StoreSlotText(OldLines, k, 24, "MESSTECHNIK WEBER GMBH");
    StoreSlotText(NewLines, k, 24, "MESSTECHNIK WEBER GMBH");
  }
  auto shownFromTheStart = [&](int id) {
    HWND edit = form_->Control(id);
    // A single-line edit answers with its first visible character.
    return SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0) == 0;
  };
  // Changing the page, showing the same page again and showing the old line alone each set an
  // edit's text, so the visible start is checked after each of them.
  SelectPage(3);
  EXPECT_TRUE(shownFromTheStart(IDC_MASKEDIT1));
  EXPECT_TRUE(shownFromTheStart(IDC_MASKEDIT2));
  form_->ZeilenChange();
  EXPECT_TRUE(shownFromTheStart(IDC_MASKEDIT1));
  EXPECT_TRUE(shownFromTheStart(IDC_MASKEDIT2));
  // Start values that the expected 0 and 22 cannot be mistaken for, should the control write
  // nothing.
  DWORD from = 1, to = 0;
  SendDlgItemMessageW(form_->Handle(), IDC_MASKEDIT2, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 22u);  // selected whole
  form_->ShowOldLine();
  EXPECT_TRUE(shownFromTheStart(IDC_MASKEDIT1));
  // Small margins, and 23 capitals fit between them.
  for (int id : {IDC_MASKEDIT1, IDC_MASKEDIT2}) {
    HWND edit = form_->Control(id);
    const LRESULT margins = SendMessageW(edit, EM_GETMARGINS, 0, 0);
    // EM_GETMARGINS answers with the left margin in the low word and the right one in the high
    // word.
    EXPECT_EQ(LOWORD(margins), 2);
    EXPECT_EQ(HIWORD(margins), 2);
    RECT inner;
    GetClientRect(edit, &inner);
    HDC dc = GetDC(edit);
    HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    SIZE line{};
    // A to W are 23 letters, the longest line at a stride of 24. The 4 taken off the width below
    // are the two margins of 2.
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVW", 23, &line);
    SelectObject(dc, before);
    ReleaseDC(edit, dc);
    EXPECT_LE(line.cx, inner.right - 4);
  }
}

TEST_F(Window, PageKeysChangeThePageFromAnywhereAndStoreTheLine) {
  Open();
  LineStride = 24;
  struct Key {
    int from;  // the control with the focus
    WPARAM key;
    bool shift;
    int page;  // after the key
  };
  // Each row starts on the page where the row before ended: 0, 1, 2, 1, 0 and then 7, so the last
  // one also checks the step backwards round the start. The order of the rows therefore matters.
  const Key keys[] = {
      {IDC_MASKEDIT2, VK_TAB, false, 1}, {IDC_BUTTON3, VK_NEXT, false, 2}, {IDC_MASKEDIT1, VK_TAB, true, 1},
      {IDC_BUTTON1, VK_PRIOR, false, 0}, {IDC_MASKEDIT2, VK_PRIOR, false, 7},
  };
  BYTE state[256] = {};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.page);
    const int before = form_->ActivePageIndex();
    TypeNewLine((L"typed on " + std::to_wstring(before + 1)).c_str());
    SetFocus(form_->Control(k.from));
    GetKeyboardState(state);
    // The high bit marks a key as held down. SetKeyboardState changes this thread's key table
    // only, so Ctrl and Shift count as pressed without any real key.
    state[VK_CONTROL] = 0x80;
    state[VK_SHIFT] = k.shift ? 0x80 : 0;
    SetKeyboardState(state);
    MSG key{};
    key.hwnd = form_->Control(k.from);
    key.message = WM_KEYDOWN;
    key.wParam = k.key;
    EXPECT_TRUE(form_->PageKey(key));
    EXPECT_EQ(form_->ActivePageIndex(), k.page);
    // The form's own page number and the tab control's selection are separate, and both must have
    // moved.
    EXPECT_EQ(TabCtrl_GetCurSel(form_->Control(IDC_ZEILEN)), k.page);
    // The text names the page that was left, so a line stored in the slot of the new page would
    // show here.
    EXPECT_EQ(SlotText(NewLines, before, 24), "typed on " + std::to_string(before + 1));
    EXPECT_EQ(GetFocus(), form_->Control(IDC_MASKEDIT2));
  }
  // Without this Enter would arrive with Ctrl still held, and later tests on this thread would see
  // it too.
  state[VK_CONTROL] = state[VK_SHIFT] = 0;
  SetKeyboardState(state);
  // Enter in the new-line edit: the next page, round the end.
  SetFocus(form_->Control(IDC_MASKEDIT2));
  MSG enter{};
  enter.hwnd = form_->Control(IDC_MASKEDIT2);
  enter.message = WM_KEYDOWN;
  enter.wParam = VK_RETURN;
  // Enter is no page key, so PageKey leaves it to the dialog's own key handling. From page 7 the
  // next page is 0.
  EXPECT_FALSE(form_->PageKey(enter));
  IsDialogMessageW(form_->Handle(), &enter);
  EXPECT_EQ(form_->ActivePageIndex(), 0);
}

TEST_F(Window, FilesKeepTheirUnicodeNamesAndALoadRebuildsThePreview) {
  Open();
  LineStride = 24;
  for (int k = 0; k < LineCount; ++k) StoreSlotText(NewLines, k, 24, "Line " + std::to_string(k + 1));
  form_->ZeilenChange();
  // Not stored by a page change: the save itself has to take over what stands in the edit.
  TypeNewLine(L"Typed in the edit");
  const std::wstring file = WideFromUtf8(folder_) + L"\u0141\u00F3d\u017A.txt";  // Łódź.txt
  std::vector<bool> asked;
  form_->FileChooser = [&](bool save, std::wstring& path) {
    asked.push_back(save);
    // The file must hold the lines as they were at the click, so this fails if the form reads
    // NewLines only after the dialog has answered.
    if (save) NewLines.fill(0);  // other lines while the dialog is open
    path = file;
    return true;
  };
  SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(IDC_BUTTON4, BN_CLICKED), 0);
  ASSERT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "no file named \"\u0141\u00F3d\u017A.txt\"";
  const std::string saved = Contents(std::filesystem::path(file));
  // Eight slots of 24 bytes.
  ASSERT_EQ(saved.size(), 192u);
  EXPECT_EQ(saved.substr(0, 18), std::string("Typed in the edit", 18));
  EXPECT_EQ(saved.substr(24, 7), std::string("Line 2", 7));

  // Empties the lines, so that what is shown after the load can have come only from the file.
  ResetAddressLines();
  LineStride = 24;
  form_->ZeilenChange();
  SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(IDC_BUTTON5, BN_CLICKED), 0);
  // The chooser was asked once for saving and once for opening.
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(Text(IDC_MASKEDIT2), L"Typed in the edit");
  // The preview is right without a change of page in between, so the load itself rebuilt it.
  EXPECT_EQ(Text(IDC_STATICTEXT5), L"Typed in the edit\r\nLine 2\r\nLine 3\r\nLine 4\r\nLine 5\r\nLine 6\r\nLine 7\r\nLine 8\r\n");
  DeleteFileW(file.c_str());
  EXPECT_EQ(form_->PlacesFolder(), WideFromUtf8(BackupFolder()));
}

TEST_F(Window, TheStatusLineNamesAnUnsavedFileWithItsFolderAndFitsBesideExit) {
  Open();
  const std::string path = BackupFolder() + "\\unsaved_Kalmitron_V4.10_2024-05-17_14-03-22.txt";
  form_->ShowUnsavedFile(path);
  const std::wstring shown = Text(IDC_STATICTEXT1);
  const std::wstring name = L"unsaved_Kalmitron_V4.10_2024-05-17_14-03-22.txt";
  ASSERT_GE(shown.size(), name.size());
  // The name must stand whole at the end of the line. The folder before it may be shortened, which
  // is why only a backslash is asked for here and the full path in the tip.
  EXPECT_EQ(shown.substr(shown.size() - name.size()), name);
  EXPECT_NE(shown.find(L"\\"), std::wstring::npos) << "no folder";
  EXPECT_EQ(form_->StatusTip(), WideFromUtf8(path));
  RECT status, exit;
  GetWindowRect(form_->Control(IDC_STATICTEXT1), &status);
  GetWindowRect(form_->Control(IDC_BUTTON1), &exit);
  EXPECT_LE(status.right, exit.left);
  // An ordinary status must also take the tip away, or the path would stay on a line that no
  // longer names the file.
  form_->ShowStatus("searching ...");
  EXPECT_EQ(Text(IDC_STATICTEXT1), L"searching ...");
  EXPECT_TRUE(form_->StatusTip().empty());
}

TEST_F(Window, ClosingWithTypedLinesKeepsThemFirst) {
  RemoveUnsavedFiles();
  Open();
  LineStride = 24;
  StoreSlotText(OldLines, 0, 24, "As read");
  // Old and new lines are equal at first, so the typed text is the only difference that can call
  // for a file.
  NewLines = OldLines;
  form_->ZeilenChange();
  TypeNewLine(L"Typed, never written");
  HWND dialog = form_->Handle();
  // Sent, not posted, and no messages are pumped between the two requests: no tick can close the
  // window, only the second request.
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(dialog));
  SendMessageW(dialog, WM_CLOSE, 0, 0);  // a second request outside a write: at once
  EXPECT_FALSE(IsWindow(dialog));
  const auto kept = UnsavedFiles();
  // Two requests came, but the lines are kept once.
  ASSERT_EQ(kept.size(), 1u);
  // 20 characters and the closing zero.
  EXPECT_EQ(Contents(kept[0]).substr(0, 21), std::string("Typed, never written", 21));
  RemoveUnsavedFiles();
}

TEST_F(Window, ASecondCloseDuringAWriteWaitsForItsEnd) {
  RemoveUnsavedFiles();
  Open();
  std::atomic<bool> writing{false}, release{false};
  // Keeps the worker inside a write until release is set. WriteInFlight goes up before writing, so
  // once the test sees writing, the form sees the write as well.
  form_->SerThread->OnPass = [&] {
    WriteInFlight = true;
    writing = true;
    while (!release) std::this_thread::sleep_for(1ms);
    WriteInFlight = false;
  };
  HWND dialog = form_->Handle();
  ASSERT_TRUE(PumpUntil([&] { return writing.load(); }, dialog));
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(dialog)) << "the second close did not wait for the write";
  EXPECT_TRUE(form_->Model.ClosingAfterWrite());
  // A shutdown meanwhile is held off.
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYENDSESSION, 0, 0), FALSE);
  const auto later = std::chrono::steady_clock::now() + 400ms;  // several ticks
  // Only lets time and messages pass, so its result is not needed; the window must outlast the
  // ticks for as long as the write goes on.
  PumpUntil([&] { return std::chrono::steady_clock::now() > later; }, dialog);
  EXPECT_TRUE(IsWindow(dialog));
  // No further close request follows: the one remembered during the write has to close the window.
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }, dialog)) << "the window never closed";
  EXPECT_TRUE(UnsavedFiles().empty()) << "nothing was typed";
}

// The program unpacked under a folder named "Jürgen Łódź", no adress.ini
// beside it: the shipped language file of the user's language, from
// share\linewright\<language>\ under the program's folder.
TEST_F(Window, TheShippedLanguageFileIsFoundUnderAProgramFolderOfAnyName) {
  const std::vector<std::string> languages = UserLanguages();
  ASSERT_FALSE(languages.empty());
  // Keeps the part before the first - or _, so "de-DE" gives "de". Without either, find_first_of
  // returns npos and the whole code stays.
  std::string code = languages.front().substr(0, languages.front().find_first_of("-_"));
  // The cast is needed because tolower is undefined for negative values, which a plain char may
  // have.
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string program = folder_ + "J\xC3\xBCrgen \xC5\x81\xC3\xB3" "d\xC5\xBA\\";
  const std::filesystem::path shipped = PathFromUtf8(program + "share\\linewright\\" + code);
  std::filesystem::create_directories(shipped);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // form looks for it.
  std::ofstream(shipped / "adress.ini") << "[Sprache]\r\n50=Adressen " << code << "\r\n";
  // Made here and not by Open, which would pass folder_ as the program's folder. The title is set
  // by the constructor, so the window need not be shown.
  form_ = new TForm1(GetModuleHandleW(nullptr), program, {"linewright.exe"});
  ASSERT_NE(form_->Handle(), nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(form_->Handle(), title, 64);
  EXPECT_EQ(Utf8FromWide(title), "Adressen " + code);
  std::error_code ec;
  // folder_ must be empty again for TearDown to remove it.
  std::filesystem::remove_all(PathFromUtf8(program), ec);
}

TEST_F(Window, LabelsLieOnThePagesBackgroundAndTheStatusLineHasAVisibleFrame) {
  Open();
  form_->ShowStatus("Port: 2; IDString: Kalmitron V4.10");
  HWND dialog = form_->Handle();
  // Paints the dialog and its controls at once, without waiting for a paint message; the pumping
  // after it lets what is still queued be drawn.
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const auto later = std::chrono::steady_clock::now() + 300ms;
  PumpUntil([&] { return std::chrono::steady_clock::now() > later; }, dialog);
  // What the screen shows at a point of the dialog's client area.
  HDC screen = GetDC(dialog);
  auto pixel = [&](int x, int y) { return GetPixel(screen, x, y); };
  auto client = [&](int id) {
    RECT r;
    GetWindowRect(form_->Control(id), &r);
    // A rectangle is two points, so both corners are turned from screen into client coordinates in
    // one call.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  // The page itself, left of the labels, and inside each label past its text.
  const RECT oldLabel = client(IDC_STATICTEXT3);
  const COLORREF page = pixel(8, oldLabel.top + 4);
  for (int id : {IDC_STATICTEXT3, IDC_STATICTEXT4, IDC_STATICTEXT2}) {
    SCOPED_TRACE(id);
    const RECT r = client(id);
    // right and bottom lie just outside a rectangle, so this is the last pixel but one each way,
    // in the corner that the text does not reach.
    EXPECT_EQ(pixel(r.right - 2, r.bottom - 2), page) << "a patch of another colour behind the label";
  }
  // Each side of the status line's frame differs from the page around it.
  const RECT status = client(IDC_STATICTEXT1);
  const int midX = (status.left + status.right) / 2, midY = (status.top + status.bottom) / 2;
  // The left and top edges belong to the rectangle and are read as they are; right and bottom do
  // not, hence the - 1.
  EXPECT_NE(pixel(status.left, midY), page) << "left";
  EXPECT_NE(pixel(status.right - 1, midY), page) << "right";
  EXPECT_NE(pixel(midX, status.top), page) << "top";
  EXPECT_NE(pixel(midX, status.bottom - 1), page) << "bottom";
  ReleaseDC(dialog, screen);
}

// The system's file dialogs themselves: each opens, proposes the address
// file's name for saving, and a cancel changes nothing.
TEST_F(Window, TheSystemsFileDialogsOpenAndACancelChangesNothing) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  Open();
  LineStride = 24;
  StoreSlotText(NewLines, 0, 24, "Untouched");
  form_->ZeilenChange();
  const LineBuffer before = NewLines;
  for (int button : {IDC_BUTTON5, IDC_BUTTON4}) {
    SCOPED_TRACE(button);
    std::atomic<bool> seen{false};
    std::wstring name;
    // Has to run before the click, since SendMessageW below does not return while the file dialog
    // is open.
    std::thread watcher([&, main = GetCurrentThreadId(), form = form_->Handle()] {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      HWND dialog = nullptr;
      while (!(dialog = OwnedWindow(main, form)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
      // Without a dialog seen stays false, which the expectation after the join reports.
      if (!dialog) return;
      std::this_thread::sleep_for(300ms);  // its controls filled in
      if (HWND edit = FilledEdit(dialog)) {
        wchar_t text[260] = {};
        GetWindowTextW(edit, text, 260);
        name = text;
      }
      seen = true;
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);  // returns when it is closed
    watcher.join();
    EXPECT_TRUE(seen.load()) << "no file dialog opened";
    if (button == IDC_BUTTON4) EXPECT_EQ(name, L"adress.txt");
    // FilledEdit finds no edit with text in this case, so name stays empty.
    if (button == IDC_BUTTON5) EXPECT_EQ(name, L"") << "the open dialog proposed a file that is not there";
    EXPECT_EQ(NewLines, before);
  }
  // The form is deleted while COM is still initialized. The null pointer keeps TearDown from
  // deleting it a second time.
  delete form_;
  form_ = nullptr;
  CoUninitialize();
}

// The save dialog with a name outside the ANSI code page over a file that
// is there: it asks before replacing, and the file keeps its name.
TEST_F(Window, TheSaveDialogAsksBeforeReplacingAndKeepsAUnicodeName) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  Open();
  LineStride = 24;
  StoreSlotText(NewLines, 0, 24, "Saved by the dialog");
  form_->ZeilenChange();
  const std::wstring file = WideFromUtf8(folder_) + L"\u0141\u00F3d\u017A.txt";  // Łódź.txt
  // The file must exist beforehand, otherwise the dialog has nothing to ask.
  std::ofstream(std::filesystem::path(file)) << "old";
  std::atomic<int> dialogs{0};
  std::thread watcher([&, main = GetCurrentThreadId(), form = form_->Handle()] {
    // First the file dialog (the name typed, then Save), then its question
    // (answered Yes).
    HWND owner = form;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (dialogs < 2 && std::chrono::steady_clock::now() < deadline) {
      // The question belongs to the file dialog and not to the form, so after the first find the
      // search goes on with the file dialog as the owner.
      HWND found = OwnedWindow(main, owner);
      if (!found) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      std::this_thread::sleep_for(300ms);
      if (++dialogs == 1) {
        // Sent, so that the name stands in the field before the posted Save is handled. file
        // outlives the watcher, which is joined first.
        if (HWND edit = FilledEdit(found)) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
        owner = found;
        PostMessageW(found, WM_COMMAND, IDOK, 0);
      } else {
        PostMessageW(found, WM_COMMAND, IDYES, 0);
      }
    }
  });
  SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(IDC_BUTTON4, BN_CLICKED), 0);
  watcher.join();
  // 1 would mean that the file dialog came but no question after it.
  EXPECT_EQ(dialogs.load(), 2) << "no question before the file was replaced";
  const std::string saved = Contents(std::filesystem::path(file));
  // 192 bytes and not the 3 of "old": the content was replaced as a whole.
  EXPECT_EQ(saved.size(), 192u);
  EXPECT_EQ(saved.substr(0, 20), std::string("Saved by the dialog", 20));
  DeleteFileW(file.c_str());
  delete form_;
  form_ = nullptr;
  CoUninitialize();
}

}  // namespace
