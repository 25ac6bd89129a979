// The instrument worker against a simulated instrument that misbehaves: for
// each model (types 4, 6, 8, 9 and 10, each on a link it is found on) and each
// step of a connect, a read and a write, the instrument falls silent, answers
// wrongly or cuts the link there. For every case the worker must end in the
// state its failure rules give, show the box they name (and no other), keep
// the edited lines, end every pass within the link's own timeouts, and find
// the instrument again once it behaves.
//
// The worker's Qt-free half is driven directly through a test host that runs
// the main thread's routines at once and records what the window would show.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AddressLines.h"
#include "GacCommand.h"
#include "Instrument.h"
#include "InstrumentWorker.h"
#include "Link.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "ProtocolFixture.h"

namespace {

using namespace std::chrono_literals;
using sim::Step;

// What the window would show, recorded. Routines run at once: the test's
// thread is both the worker's and the main thread.
class RecordingHost : public WorkerHost {
 public:
  void Synchronize(std::function<void()> routine) override { routine(); }
  void Queue(std::function<void()> routine) override { routine(); }
  void ShowNotification() override { notifications.push_back(NotifyKind); }
  void ShowStatus(const std::string& text) override { status = text; }
  void EnableButtons(uint8_t buttons, bool enabled) override {
    this->buttons = enabled ? (this->buttons | buttons) : (this->buttons & ~buttons);
  }
  void ShowWriteResult(const std::string& text, bool append) override {
    writeResult = append ? writeResult + text : text;
  }
  void ShowTakenOverLines() override {}

  // The boxes shown, without the geometry notifications.
  std::vector<uint8_t> Boxes() const {
    std::vector<uint8_t> boxes;
    for (uint8_t k : notifications)
      if (k != NotifyGeometry) boxes.push_back(k);
    return boxes;
  }

  std::vector<uint8_t> notifications;
  std::string status;
  uint8_t buttons = AllActionButtons;
  std::string writeResult;
};

enum class Phase { Connect, Read, Write };
enum class Fault { Silent, Wrong, Cut, SilentAfterBytes, CutAfterBytes };

// What the fault comes to, by the rules of the protocol at that step.
enum class Outcome {
  Noticed,     // the step fails: the phase's box (connect, read) or "write error"
  Unexamined,  // the protocol takes any byte here: the step goes on and succeeds
  Accepted,    // not checkable (no checksum, an unjudged named read): the connect goes on, its lines are
               // what arrived
};

struct Case {
  int type;
  sim::LinkKind link;
  Phase phase;
  Fault fault;
  Step step = Step::Any;  // for Silent, Wrong and Cut
  int k = -1;             // for the ...AfterBytes faults: answer bytes (HID: reports) still sent
  Outcome outcome = Outcome::Noticed;
  // A write: the instrument had stored the lines when the fault came (only
  // its confirmation was lost).
  bool stored = false;
  // A type 10 write: the write's result text afterwards; nullptr: not looked at.
  const char* result = nullptr;
};

std::string CaseName(const Case& c);
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

const char* PhaseName(Phase p) { return p == Phase::Connect ? "Connect" : p == Phase::Read ? "Read" : "Write"; }
const char* LinkName(sim::LinkKind l) {
  return l == sim::LinkKind::Com ? "Com" : l == sim::LinkKind::D2xx ? "Usb" : "Hid";
}

std::string CaseName(const Case& c) {
  std::string name = "Type" + std::to_string(c.type) + LinkName(c.link) + PhaseName(c.phase);
  switch (c.fault) {
    case Fault::Silent:
      name += "SilentFrom";
      break;
    case Fault::Wrong:
      name += "WrongAt";
      break;
    case Fault::Cut:
      name += "CutAt";
      break;
    case Fault::SilentAfterBytes:
      return name + "SilentAfter" + std::to_string(c.k);
    case Fault::CutAfterBytes:
      return name + "CutAfter" + std::to_string(c.k);
  }
  std::string step = sim::StepName(c.step);
  std::string camel;
  bool up = true;
  for (char ch : step) {
    if (ch == '-' || ch == '_') {
      up = true;
      continue;
    }
    camel += up ? static_cast<char>(toupper(ch)) : ch;
    up = false;
  }
  return name + camel;
}

sim::Faults FaultsOf(const Case& c) {
  sim::Faults f;
  switch (c.fault) {
    case Fault::Silent:
      f.silentFrom = c.step;
      break;
    case Fault::Wrong:
      f.wrongAt = c.step;
      break;
    case Fault::Cut:
      f.cutAt = c.step;
      break;
    case Fault::SilentAfterBytes:
      f.silentAfterBytes = c.k;
      break;
    case Fault::CutAfterBytes:
      f.cutAfterBytes = c.k;
      break;
  }
  return f;
}

// The table. Each model with the steps of its own exchanges and what a wrong
// answer at each comes to (silence and a cut are always noticed, except where
// a row says otherwise). The byte counts of the write faults fall on each
// answer of its write, after the read that every write begins with (types 4
// to 8: the area once more, 104 answer bytes for type 4 and 234 for types 6
// and 8; one count falls in it). With the instrument ready at once they are, for type
// 4: 'M' and the challenge, the handshake acknowledgement, the letter, the
// closing byte, the ready probe; type 6: the same without challenge and
// handshake; type 8: 'M', 'X', the data checksum, 'S', 't', the probe; type
// 9: the 266 bytes of the image re-read, 13 of "ACK", 13 of the save's "ACK";
// type 10, in reports: 4 data reports and 4 idle reports of the re-read, a
// data and an idle report for each of the named write's and the save's "ACK".
// A write row says whether the instrument had stored the lines by then, and
// for type 10 the write's result ("Res Write n", then "Res Save n" when a
// save was asked for).
std::vector<Case> Table() {
  constexpr Outcome N = Outcome::Noticed, U = Outcome::Unexamined, A = Outcome::Accepted;
  struct At {
    Step step;
    Outcome wrong;                // a wrong answer here
    Outcome silentOrCut = N;      // silence or a cut here
    bool stored = false;          // a write: the lines were stored before this answer
    const char* wrongResult = nullptr, *silentOrCutResult = nullptr;  // type 10
  };
  struct Count {
    int k;
    bool stored = false;
    const char* silentResult = nullptr, *cutResult = nullptr;  // type 10
  };
  struct Model {
    int type;
    sim::LinkKind link;
    std::vector<At> connect, read, write;
    std::vector<Count> writeCounts;
    // Answer bytes after which the instrument falls silent in the connect's
    // read of the image, and what that comes to: an image that ends before
    // the lines do is a failed take-over.
    std::vector<std::pair<int, Outcome>> readCounts = {};
  };
  // Type 10: nothing written (the re-read failed), a refused or failed named
  // write, the write done and its save unanswered, a data report that could
  // not be sent (no save may follow it).
  constexpr const char *NoWrite = "", *Refused = "Res Write 0", *SaveUnanswered = "Res Write 3\nRes Save 0",
                       *DataNotSent = "Res Write 1";
  const std::vector<Model> models{
      {4, sim::LinkKind::Com, {{Step::Identification, N}},
       {{Step::AddressBlock, N}, {Step::MAck, N}, {Step::Challenge, N}, {Step::HandshakeAck, U},
        {Step::ReadData, N}, {Step::ReadChecksum, N}},
       {{Step::MAck, N}, {Step::Challenge, N}, {Step::HandshakeAck, U}, {Step::LetterAck, N},
        {Step::WriteDone, U, N, true}, {Step::Ready, N, N, true}},
       {{0}, {104}, {105}, {106}, {107}, {108, true}, {109, true}}},
      {6, sim::LinkKind::Com, {{Step::Identification, N}},
       {{Step::AddressBlock, N}, {Step::MAck, U}, {Step::ReadData, N}, {Step::ReadChecksum, N}},
       {{Step::MAck, U}, {Step::LetterAck, N}, {Step::WriteDone, U, N, true}, {Step::Ready, N, N, true}},
       {{0}, {234}, {235}, {236, true}, {237, true}}},
      {8, sim::LinkKind::D2xx, {{Step::Identification, N}},
       {{Step::AddressBlock, N}, {Step::MAck, U}, {Step::LetterAck, U}, {Step::ReadData, A}},
       {{Step::MAck, U}, {Step::LetterAck, N}, {Step::WriteDone, N}, {Step::SaveAck, N}, {Step::SaveDone, N, N, true},
        {Step::Ready, N, N, true}},
       {{0}, {234}, {235}, {236}, {237}, {238, true}, {239, true}}},
      // Type 9 on COM: a cut read raises the port's error, which fails the connect.
      // Type 9's read: 15 bytes of identification, then the image's length
      // word and 256 bytes, of which the lines need the first 215.
      {9, sim::LinkKind::Com, {{Step::Identification, N}}, {{Step::NamedReply, A, N}}, {{Step::NamedReply, N}},
       {{0}, {1}, {2}, {130}, {265}, {266}, {270}, {278}, {279, true}, {282, true}},
       {{15 + 2 + 100, N}, {15 + 2 + 214, N}, {15 + 2 + 215, A}}},
      {10, sim::LinkKind::Hid, {{Step::Identification, N}}, {{Step::NamedReply, A, N}},
       {{Step::NamedReply, N, N, false, Refused, NoWrite}},
       {{0, false, NoWrite, NoWrite}, {1, false, NoWrite, NoWrite}, {2, false, NoWrite, NoWrite},
        {5, false, NoWrite, NoWrite}, {7, false, Refused, Refused}, {8, false, Refused, Refused},
        {9, false, SaveUnanswered, DataNotSent}, {10, true, SaveUnanswered, SaveUnanswered}}},
  };
  std::vector<Case> cases;
  for (const Model& m : models) {
    for (Phase phase : {Phase::Connect, Phase::Read, Phase::Write}) {
      const auto& steps = phase == Phase::Connect ? m.connect : phase == Phase::Read ? m.read : m.write;
      for (const At& at : steps) {
        // A write that the instrument takes as it is goes through, stored.
        const bool wrongStored = at.stored || at.wrong == U;
        cases.push_back(
            {m.type, m.link, phase, Fault::Silent, at.step, -1, at.silentOrCut, at.stored, at.silentOrCutResult});
        // On HID the identification is a named reply too: a wrong named reply
        // is first of all a wrong identification, and fails the connect.
        const bool identifies = m.link == sim::LinkKind::Hid && at.step == Step::NamedReply && phase == Phase::Read;
        cases.push_back({m.type, m.link, identifies ? Phase::Connect : phase, Fault::Wrong, at.step, -1,
                         identifies ? N : at.wrong, wrongStored, at.wrongResult});
        // Through a cut, the type 9 read ends in the port's error.
        const Outcome cut = m.type == 9 && phase == Phase::Read ? N : at.silentOrCut;
        cases.push_back({m.type, m.link, phase, Fault::Cut, at.step, -1, cut, at.stored, at.silentOrCutResult});
      }
    }
    for (const Count& count : m.writeCounts) {
      cases.push_back({m.type, m.link, Phase::Write, Fault::SilentAfterBytes, Step::Any, count.k, Outcome::Noticed,
                       count.stored, count.silentResult});
      cases.push_back({m.type, m.link, Phase::Write, Fault::CutAfterBytes, Step::Any, count.k, Outcome::Noticed,
                       count.stored, count.cutResult});
    }
    for (const auto& [k, outcome] : m.readCounts)
      cases.push_back({m.type, m.link, Phase::Read, Fault::SilentAfterBytes, Step::Any, k, outcome});
  }
  return cases;
}

// Fits the shortest slot (21 bytes and its NUL).
constexpr const char* EditedLine = "Edited by service";

// The longest one pass may take: a connect scan over the empty ports and the
// instrument's port with every receive timed out, a HID read's 2 s limit for
// each report of an exchange, the write's own waits. Generous: this bounds a
// hang, it measures nothing.
constexpr auto PassLimit = 60s;
// Passes allowed to find the instrument again: three failed presence checks,
// the connect, the take-over, and a spare.
constexpr int RecoveryPasses = 8;
// The instrument's receive timeout: input that stops this long in the middle
// of an exchange ends it. The firmware's own is longer; what matters to the
// worker is only that an instrument left in the middle of an exchange has
// ended it by the next tick.
constexpr auto ExchangeTimeout = 100ms;
// The window's timer wakes the worker once a second; here the passes follow
// each other at twice the instrument's receive timeout, the pace of the
// fixture.
constexpr auto TickPeriod = 2 * ExchangeTimeout;
// A silent HID instrument costs a read this long, not the bridge's 2 s.
constexpr auto HidReadLimit = 250ms;

class FaultTable : public ProtocolTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ProtocolTest::SetUp();
    ResetInstrumentWorker();
    ResetAddressLines();
    const Case& c = GetParam();
    sim::Options options;
    options.type = c.type;
    options.busyTime = 0ms;  // ready at once: one probe, so byte counts fall on fixed answers
    options.exchangeTimeout = ExchangeTimeout;
    options.hidReadLimit = HidReadLimit;
    inst_.emplace(options);
    link_ = sim::Serve(*inst_, c.link, simDir_.Path());
    switch (c.link) {
      case sim::LinkKind::Com:
        MapCom(2, link_->Path());
        break;
      case sim::LinkKind::D2xx:
        setenv("FAKE_FTD2XX_DIR", simDir_.Path().c_str(), 1);
        break;
      case sim::LinkKind::Hid:
        setenv("HIDBRIDGE_VIRTUAL_DIR", simDir_.Path().c_str(), 1);
        break;
    }
    // The instrument's own lines, so that a take-over shows where they came from.
    const sim::Geometry g = inst_->GetGeometry();
    for (int k = 0; k < g.lineCount; ++k) inst_->SetLine(k, "Line " + std::to_string(k + 1) + " of the instrument");
  }

  void TearDown() override {
    link_.reset();
    inst_.reset();
    ResetInstrumentWorker();
    ResetAddressLines();
    ProtocolTest::TearDown();
  }

  // One pass, bounded: a pass that does not end within PassLimit fails the
  // test instead of hanging the suite (the pass is then left to the process's end).
  void Pass() {
    lastPass_ = std::chrono::steady_clock::now();
    auto pass = std::async(std::launch::async, [this] { WorkerPass(host_); });
    if (pass.wait_for(PassLimit) != std::future_status::ready) {
      std::fprintf(stderr, "a worker pass did not end within %lld s\n", static_cast<long long>(PassLimit.count()));
      std::_Exit(1);
    }
    pass.get();
  }

  // The instrument's lines as the take-over puts them into NewLines.
  LineBuffer InstrumentLines() {
    const std::vector<uint8_t> lines = inst_->Lines();
    LineBuffer b{};
    std::copy(lines.begin(), lines.end(), b.begin());
    return b;
  }

  // Connects and takes the lines over with the instrument behaving.
  void ConnectCleanly() {
    Pass();
    ASSERT_EQ(WorkerState, TakeOverState) << "connect failed before any fault";
    Pass();
    ASSERT_EQ(WorkerState, IdleStateValue);
    ASSERT_EQ(OldLines, InstrumentLines());
  }

  // Edits line 1 as the window's store does and asks for a write.
  void EditAndRequestWrite(const std::string& text) {
    StoreSlotText(NewLines, 0, LineStride, ToStoredForm(text, InstrumentType));
    PendingRequest = WriteRequest;
  }

  // A pass at the window's next tick, TickPeriod after the last one began.
  // The pace matters here: an instrument left in the middle of an exchange
  // ends it only after its own receive timeout without input.
  void PassAtTick() {
    std::this_thread::sleep_until(lastPass_ + TickPeriod);
    Pass();
  }

  // Passes at the ticks until the worker is idle with the instrument's lines
  // taken over and a presence check passed, at most RecoveryPasses of them.
  void FindAgain() {
    for (int i = 0; i < RecoveryPasses; ++i) {
      PassAtTick();
      if (WorkerState == IdleStateValue && FailCount == 0 && i > 0) return;
    }
    FAIL() << "the worker did not find the instrument again; state " << WorkerState << ", fail count " << FailCount;
  }

  sim::TempDir simDir_;
  std::optional<sim::Instrument> inst_;
  std::unique_ptr<sim::Link> link_;
  RecordingHost host_;
  std::chrono::steady_clock::time_point lastPass_;
};

TEST_P(FaultTable, EndsAsTheFailureRulesSayAndFindsTheInstrumentAgain) {
  const Case& c = GetParam();
  // A cut fires once: the link is back at the next attempt.
  const bool once = c.fault == Fault::Cut || c.fault == Fault::CutAfterBytes;

  if (c.phase == Phase::Connect || c.phase == Phase::Read) {
    inst_->SetFaults(FaultsOf(c));
    Pass();
    if (c.outcome == Outcome::Noticed) {
      // A first attempt that failed: its box, buffers zeroed, buttons off, silent retries.
      EXPECT_EQ(WorkerState, RetryState);
      const uint8_t box = c.phase == Phase::Connect ? NotifyNoInstrument : NotifyNoAddressMemory;
      EXPECT_EQ(host_.Boxes(), std::vector<uint8_t>{box});
      EXPECT_EQ(NewLines, LineBuffer{});
      EXPECT_EQ(OldLines, LineBuffer{});
      EXPECT_EQ(host_.buttons, 0);
      if (!once) {
        // A retry while the fault holds shows nothing.
        Pass();
        EXPECT_EQ(WorkerState, RetryState);
        EXPECT_EQ(host_.Boxes().size(), 1u);
      }
    } else {
      // The connect goes on: no box.
      EXPECT_EQ(WorkerState, TakeOverState);
      EXPECT_TRUE(host_.Boxes().empty());
    }

    // The instrument behaves again: the worker finds it and takes its lines over.
    inst_->ClearFaults();
    const size_t boxes = host_.Boxes().size();
    ASSERT_NO_FATAL_FAILURE(FindAgain());
    EXPECT_EQ(host_.Boxes().size(), boxes) << "a box was shown while finding the instrument again";
    EXPECT_EQ(host_.buttons, AllActionButtons);
    if (c.outcome != Outcome::Accepted) {
      EXPECT_EQ(OldLines, InstrumentLines());
      EXPECT_EQ(NewLines, InstrumentLines());
    }
    return;
  }

  // A write that meets the fault.
  ASSERT_NO_FATAL_FAILURE(ConnectCleanly());
  EditAndRequestWrite(EditedLine);
  const LineBuffer edited = NewLines;
  const size_t n = inst_->GetGeometry().LinesLength();
  const uint32_t stored = inst_->StoredWrites();
  inst_->SetFaults(FaultsOf(c));
  Pass();
  EXPECT_EQ(WorkerState, IdleStateValue);
  EXPECT_EQ(NewLines, edited) << "the edits were lost with the write";
  EXPECT_EQ(host_.buttons, AllActionButtons);
  EXPECT_EQ(inst_->StoredWrites(), stored + c.stored);
  if (c.result) {
    EXPECT_EQ(host_.writeResult, c.result);
  }
  if (c.outcome == Outcome::Unexamined) {
    EXPECT_EQ(host_.Boxes(), std::vector<uint8_t>{NotifyWriteDone});
    EXPECT_EQ(inst_->Lines(), std::vector<uint8_t>(edited.begin(), edited.begin() + n));
    return;
  }
  EXPECT_EQ(host_.Boxes(), std::vector<uint8_t>{NotifyWriteError});
  EXPECT_FALSE(LastWriteError.empty()) << "a write error without its cause";

  // The instrument behaves again: it is found (at once, or after three failed
  // presence checks and a new connect when the link was cut), and the edit,
  // made again where a new connect replaced it, is written.
  inst_->ClearFaults();
  ASSERT_NO_FATAL_FAILURE(FindAgain());
  EXPECT_EQ(host_.Boxes().size(), 1u) << "a box was shown while finding the instrument again";
  if (NewLines != edited) {
    // A new connect took the instrument's lines over: unsaved edits are replaced.
    EXPECT_EQ(NewLines, InstrumentLines());
    EditAndRequestWrite(EditedLine);
  } else {
    PendingRequest = WriteRequest;
  }
  Pass();
  EXPECT_EQ(host_.Boxes().back(), NotifyWriteDone) << "the write after the fault failed";
  // The instrument holds the lines as the window had them, the edit included.
  EXPECT_EQ(inst_->Lines(), std::vector<uint8_t>(NewLines.begin(), NewLines.begin() + n));
  EXPECT_EQ(inst_->Line(0), EditedLine);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace
