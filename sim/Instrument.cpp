#include "Instrument.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "Settings.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// What the instrument receives.
constexpr uint8_t CmdVersion = 'V';       // 'V' 0x00: send the identification
constexpr uint8_t CmdAddressBlock = 'I';  // send 'I' and the 6 address block bytes
constexpr uint8_t CmdAccess = 'M';        // open a memory access
constexpr uint8_t CmdSave = 'S';          // type 8: store the written data
constexpr uint8_t LetterWrite = 'U';      // access letter of a write; also the go-byte of a read
constexpr uint8_t LetterRead = 'u';       // access letter of a read
constexpr uint8_t Type8Write = 'X';       // type 8: data phase of a write
constexpr uint8_t Type8Read = 'x';        // type 8: data phase of a read
constexpr uint8_t ReadyProbe = 0x00;      // the ready probe (and the end of a command name)

// What the instrument answers.
constexpr uint8_t AnsBusy = 0x00;      // ready probe: still storing
constexpr uint8_t AnsReady = 0xFF;     // ready probe: ready
constexpr uint8_t AnsSaved = 't';      // type 8: data stored
constexpr uint8_t WrongMask = 0x20;    // a falsified answer byte: this bit flipped

constexpr size_t MemorySize = 0x10000;
constexpr uint16_t MaxFrameLength = 4096;  // longer write frames are refused at once
constexpr size_t MaxNameLength = 64;
constexpr size_t ReportData = 62;          // reply bytes in one data report

const char* ReadName(int type) { return type == 9 ? "READ_001" : "READ_012"; }
const char* WriteName(int type) { return type == 9 ? "WRITE_001" : "WRITE_012"; }
constexpr const char* SaveName = "WRITE";
constexpr const char* VersionName = "V";

bool Named(int type) { return type == 9 || type == 10; }
bool Handshake(int type) { return type >= 1 && type <= 5; }

uint32_t Sum32(const uint8_t* p, size_t n) { return std::accumulate(p, p + n, uint32_t{0}); }

void CheckType(int type) {
  if (type < 1 || type > 10) throw std::invalid_argument("instrument type " + std::to_string(type) + " is not 1 to 10");
}

}  // namespace

Geometry GeometryOf(int type) {
  CheckType(type);
  Geometry g;
  g.secondAddress = 0x0600;
  g.secondLength = 16;
  switch (type) {
    case 1: case 2: case 3:  // a clock record, no address lines
      g.areaAddress = 0x0400; g.areaLength = 32; break;
    case 4: case 5:          // three lines of 21 behind a 33-byte record
      g.areaAddress = 0x0400; g.areaLength = 100; g.lineOffset = 33; g.lineStride = 21; g.lineCount = 3; break;
    case 6: case 7:
      g.areaAddress = 0x0400; g.areaLength = 232; g.lineOffset = 33; g.lineStride = 24; g.lineCount = 8; break;
    case 8:
      g.areaAddress = 0x0400; g.areaLength = 232; g.lineOffset = 34; g.lineStride = 24; g.lineCount = 8; break;
    case 9:                  // the 256-byte image of "READ_001"
      g.areaAddress = 0; g.areaLength = 256; g.lineOffset = 23; g.lineStride = 24; g.lineCount = 8;
      g.secondAddress = 0; g.secondLength = 0; break;
    case 10:                 // the 192 bytes of "READ_012"
      g.areaAddress = 0; g.areaLength = 192; g.lineOffset = 0; g.lineStride = 24; g.lineCount = 8;
      g.secondAddress = 0; g.secondLength = 0; break;
  }
  return g;
}

std::string DefaultIdentification(int type) {
  CheckType(type);
  static const char* const texts[] = {
      "",
      "GAC 3150 V1.20\r\n", "GAC 3250 V1.20\r\n", "GAC 3350 V1.20\r\n", "GAC 3450 V2.10\r\n",
      "GAC 34QX V2.10\r\n", "Kalmitron V4.10\r\n", "Kalmitron V5.00\r\n", "Tessavinor V3.02\r\n",
      "VR_2000 V1.04\r\n",  "KVA-2000 V1.00\r\n",
  };
  return texts[type];
}

std::string HidFullName(int type) {
  std::string id = DefaultIdentification(type);
  while (!id.empty() && (id.back() == '\r' || id.back() == '\n')) id.pop_back();
  return "KalmitronVA " + id;
}

namespace {

struct StepNameRow {
  Step step;
  const char* name;
};
constexpr StepNameRow StepNames[] = {
    {Step::Any, "any"},
    {Step::Identification, "identification"},
    {Step::AddressBlock, "address-block"},
    {Step::MAck, "m-ack"},
    {Step::Challenge, "challenge"},
    {Step::HandshakeAck, "handshake-ack"},
    {Step::LetterAck, "letter-ack"},
    {Step::ReadData, "read-data"},
    {Step::ReadChecksum, "read-checksum"},
    {Step::WriteDone, "write-done"},
    {Step::Ready, "ready"},
    {Step::SaveAck, "save-ack"},
    {Step::SaveDone, "save-done"},
    {Step::NamedReply, "named-reply"},
    {Step::Idle, "idle"},
};

}  // namespace

const char* StepName(Step step) {
  for (const auto& row : StepNames)
    if (row.step == step) return row.name;
  return "?";
}

std::optional<Step> StepFromName(const std::string& name) {
  for (const auto& row : StepNames)
    if (name == row.name) return row.step;
  return std::nullopt;
}

std::string RenderTrace(const std::vector<TraceEntry>& trace) {
  std::string out;
  std::optional<bool> direction;
  char hex[4];
  for (const auto& e : trace) {
    if (direction != e.toInstrument) {
      if (!out.empty()) out += ' ';
      out += e.toInstrument ? "->" : "<-";
      direction = e.toInstrument;
    }
    size_t n = e.bytes.size();
    if (e.report)
      while (n > 0 && e.bytes[n - 1] == 0) --n;
    out += e.report ? " R[" : " ";
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, i + 1 < n ? "%02X " : "%02X", e.bytes[i]);
      out += hex;
    }
    if (e.report) out += ']';
  }
  return out;
}

std::string FormatTraceLine(const TraceEntry& entry, Clock::time_point start) {
  char head[48];
  double ms = std::chrono::duration<double, std::milli>(entry.when - start).count();
  std::snprintf(head, sizeof head, "+%10.3f ms %s", ms, entry.toInstrument ? "->" : "<-");
  std::string line = head;
  line += entry.report ? " R" : "";
  char hex[4];
  for (uint8_t b : entry.bytes) {
    std::snprintf(hex, sizeof hex, " %02X", b);
    line += hex;
  }
  return line;
}

// ---------------------------------------------------------------------------

struct Instrument::State {
  // Where an exchange of the byte-command protocol (types 1 to 8) or of the
  // named transfers (types 9 and 10) stands.
  enum class Phase {
    Idle,        // awaiting a command
    AfterV,      // 'V' came: 0x00 completes the version command
    Answer1,     // handshake: awaiting the first answer to the challenge
    Answer2,     // handshake: awaiting the second answer
    AddressHigh,
    AddressLow,
    Length,
    Letter,      // types 1 to 7: the access letter
    DataLetter,  // type 8: 'X' or 'x'
    WriteSum,    // types 1 to 7 write: the PC's checksum
    ReadGo,      // types 1 to 7 read: the go-byte 'U'
    WriteData,   // the data bytes of a write
    SaveConfirm, // type 8: the confirmation byte after 'S'
    Name,        // types 9, 10: the characters of a command name
    Frame,       // types 9, 10: the bytes of a write frame
    Ignore,      // an access was refused: everything is ignored until the input pauses
  };

  Options opt;
  int type = 6;
  std::map<int, std::vector<uint8_t>> memories;  // 64 KiB per type, made on first use
  std::map<int, std::string> identifications;
  std::optional<AnswerTable> answer1, answer2;
  std::optional<uint8_t> confirm;
  std::chrono::milliseconds busyTime{300};
  Clock::time_point busyUntil{};
  uint32_t stored = 0;
  std::mt19937 random;

  Faults faults;
  int64_t answered = 0;  // answer bytes (reports) since the faults were set
  bool silent = false;
  bool cutAtDone = false, cutBytesDone = false;
  bool cutNow = false;   // a cut fired during the current input
  bool cutTaken = false; // for TakeCut

  std::vector<TraceEntry> trace;
  std::function<void(const TraceEntry&)> sink;

  Phase phase = Phase::Idle;
  Clock::time_point lastActivity = Clock::now();
  uint16_t address = 0;
  uint8_t length = 0;
  uint8_t letter = 0;
  uint8_t challenge = 0;
  uint8_t pcSum = 0;
  std::vector<uint8_t> data;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> pending;  // type 8: written, not yet saved
  std::string name;
  bool nameTooLong = false;
  std::vector<uint8_t> frame;                  // the write frame being collected (byte link or HID)
  bool hidCollecting = false;                  // HID: write reports are coming
  std::optional<std::vector<uint8_t>> staged;  // a checked image awaiting "WRITE"

  std::vector<uint8_t> stream;  // HID: the reply stream being sent
  size_t streamReports = 0, nextReport = 0;

  std::vector<uint8_t>& Mem() {
    auto it = memories.find(type);
    if (it == memories.end()) it = memories.emplace(type, Fresh(type)).first;
    return it->second;
  }
  const std::vector<uint8_t>& Mem() const { return const_cast<State*>(this)->Mem(); }

  std::string Id() const {
    auto it = identifications.find(type);
    if (it != identifications.end()) return it->second;
    return DefaultIdentification(type);
  }

  // A new instrument's memory: a settings record of varied bytes, then its
  // lines "Line k type t", zeros after each line's end.
  static std::vector<uint8_t> Fresh(int type) {
    std::vector<uint8_t> m(MemorySize, 0);
    Geometry g = GeometryOf(type);
    for (size_t i = 0; i < g.areaLength; ++i) m[g.areaAddress + i] = static_cast<uint8_t>(0x30 + (i * 7) % 64);
    for (int k = 0; k < g.lineCount; ++k) {
      size_t at = g.areaAddress + g.lineOffset + k * g.lineStride;
      std::fill_n(m.begin() + at, g.lineStride, 0);
      std::string text = "Line " + std::to_string(k + 1) + " type " + std::to_string(type);
      std::copy(text.begin(), text.end(), m.begin() + at);
    }
    for (uint8_t i = 0; i < g.secondLength; ++i) m[g.secondAddress + i] = i;
    return m;
  }

  void LoadFirmware(const IniFile& ini) {
    auto a1 = ReadAnswerTable(ini, HandshakeAnswer1Key);
    auto a2 = ReadAnswerTable(ini, HandshakeAnswer2Key);
    auto c = ReadSaveConfirmByte(ini);
    answer1 = a1;
    answer2 = a2;
    confirm = c;
  }

  // --- trace and faults --------------------------------------------------

  void Record(bool toInstrument, bool report, std::vector<uint8_t> bytes) {
    TraceEntry e{Clock::now(), toInstrument, report, std::move(bytes)};
    if (sink) sink(e);
    trace.push_back(std::move(e));
  }

  static bool Matches(const std::optional<Step>& aim, Step step) {
    return aim && (*aim == Step::Any || *aim == step);
  }

  // Puts an answer out through the faults: silence, a cut, falsified bytes,
  // and the counted ones. T is one byte or one report.
  template <typename T>
  void Emit(std::vector<T>& out, Step step, std::vector<T> items) {
    if (silent || cutNow) return;
    if (Matches(faults.silentFrom, step)) {
      silent = true;
      return;
    }
    if (!cutAtDone && Matches(faults.cutAt, step)) {
      cutAtDone = true;
      cutNow = true;
      return;
    }
    // Named replies are falsified where they are framed (their data only).
    if (step != Step::NamedReply && Matches(faults.wrongAt, step))
      for (auto& item : items) Falsify(item);
    for (auto& item : items) {
      if (faults.silentAfterBytes >= 0 && answered >= faults.silentAfterBytes) {
        silent = true;
        return;
      }
      if (!cutBytesDone && faults.cutAfterBytes >= 0 && answered >= faults.cutAfterBytes) {
        cutBytesDone = true;
        cutNow = true;
        return;
      }
      out.push_back(item);
      ++answered;
    }
    if (Matches(faults.silentAfter, step)) silent = true;
  }
  static void Falsify(uint8_t& b) { b ^= WrongMask; }
  static void Falsify(Report& r) {
    for (size_t i = 2; i < r.size(); ++i) r[i] ^= WrongMask;
  }

  void Emit(std::vector<uint8_t>& out, Step step, std::initializer_list<uint8_t> bytes) {
    Emit(out, step, std::vector<uint8_t>(bytes));
  }

  void Refuse() { phase = Phase::Ignore; }

  bool Busy() const { return Clock::now() < busyUntil; }

  void Store() {
    busyUntil = Clock::now() + busyTime;
    ++stored;
    Persist();
  }

  // --- memory file ---------------------------------------------------------

  void LoadMemoryFile() {
    if (opt.memoryFile.empty() || !std::filesystem::exists(opt.memoryFile)) return;
    std::ifstream in(opt.memoryFile, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read memory file " + opt.memoryFile);
    Geometry g = GeometryOf(type);
    if (bytes.size() != g.areaLength)
      throw std::runtime_error("memory file " + opt.memoryFile + " holds " + std::to_string(bytes.size()) +
                               " bytes, the memory area of type " + std::to_string(type) + " has " +
                               std::to_string(g.areaLength));
    std::copy(bytes.begin(), bytes.end(), Mem().begin() + g.areaAddress);
  }

  void Persist() {
    if (opt.memoryFile.empty()) return;
    Geometry g = GeometryOf(type);
    std::string temp = opt.memoryFile + ".new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(Mem().data() + g.areaAddress), g.areaLength);
      if (!out) {
        std::fprintf(stderr, "linewright-sim: cannot write memory file %s\n", temp.c_str());
        return;
      }
    }
    std::error_code ec;
    std::filesystem::rename(temp, opt.memoryFile, ec);
    if (ec) std::fprintf(stderr, "linewright-sim: cannot replace %s: %s\n", opt.memoryFile.c_str(), ec.message().c_str());
  }

  // --- the exchanges ---------------------------------------------------------

  void EndExchange() {
    phase = Phase::Idle;
    name.clear();
    nameTooLong = false;
    frame.clear();
    hidCollecting = false;
  }

  void Reset() {
    EndExchange();
    staged.reset();
    pending.clear();
    stream.clear();
    streamReports = nextReport = 0;
  }

  // The firmware's receive timeout: a pause in the middle of an exchange ends it.
  void CheckPause() {
    auto now = Clock::now();
    if (opt.exchangeTimeout.count() > 0 && now - lastActivity > opt.exchangeTimeout &&
        (phase != Phase::Idle || hidCollecting))
      EndExchange();
    lastActivity = now;
  }

  // One byte of the byte-command protocol (types 1 to 8).
  void ByteCommand(uint8_t b, std::vector<uint8_t>& out) {
    switch (phase) {
      case Phase::Idle:
        Command(b, out);
        break;
      case Phase::AfterV:
        phase = Phase::Idle;
        if (b == ReadyProbe) {
          std::string id = Id();
          Emit(out, Step::Identification, std::vector<uint8_t>(id.begin(), id.end()));
        } else {
          Command(b, out);
        }
        break;
      case Phase::Answer1:
        // Without the firmware's rule the answer cannot be checked: refused.
        if (!answer1 || (*answer1)[challenge] != b) return Refuse();
        // Answer: the first answer, echoed.
        Emit(out, Step::HandshakeAck, {b});
        phase = Phase::Answer2;
        break;
      case Phase::Answer2:
        if (!answer2 || (*answer2)[challenge] != b) return Refuse();
        phase = Phase::AddressHigh;
        break;
      case Phase::AddressHigh:
        address = static_cast<uint16_t>(b << 8);
        phase = Phase::AddressLow;
        break;
      case Phase::AddressLow:
        address |= b;
        phase = Phase::Length;
        break;
      case Phase::Length:
        length = b;
        phase = type == 8 ? Phase::DataLetter : Phase::Letter;
        break;
      case Phase::Letter:
        letter = b;
        if (b == LetterWrite && WriteAllowed()) {
          phase = Phase::WriteSum;
        } else if (b == LetterRead && ReadAllowed()) {
          phase = Phase::ReadGo;
        } else {
          Refuse();
        }
        break;
      case Phase::DataLetter:  // type 8
        if (b == Type8Write && WriteAllowed()) {
          Emit(out, Step::LetterAck, {Type8Write});
          data.clear();
          phase = Phase::WriteData;
        } else if (b == Type8Read && ReadAllowed()) {
          Emit(out, Step::LetterAck, {Type8Read});
          Emit(out, Step::ReadData, Memory(address, length));
          phase = Phase::Idle;
        } else {
          Refuse();
        }
        break;
      case Phase::WriteSum:
        pcSum = b;
        Emit(out, Step::LetterAck, {letter});
        data.clear();
        phase = Phase::WriteData;
        break;
      case Phase::ReadGo: {
        if (b != LetterWrite) return Refuse();
        auto bytes = Memory(address, length);
        uint8_t sum = static_cast<uint8_t>(Sum32(bytes.data(), bytes.size()));
        Emit(out, Step::ReadData, std::move(bytes));
        Emit(out, Step::ReadChecksum, {sum});
        phase = Phase::Idle;
        break;
      }
      case Phase::WriteData:
        data.push_back(b);
        if (data.size() < length) break;
        phase = Phase::Idle;
        WriteComplete(out);
        break;
      case Phase::SaveConfirm:
        if (!confirm || *confirm != b) return Refuse();
        for (const auto& [at, bytes] : pending) std::copy(bytes.begin(), bytes.end(), Mem().begin() + at);
        pending.clear();
        Store();
        Emit(out, Step::SaveDone, {AnsSaved});
        phase = Phase::Idle;
        break;
      default:
        break;
    }
  }

  void Command(uint8_t b, std::vector<uint8_t>& out) {
    switch (b) {
      case ReadyProbe:
        Emit(out, Step::Ready, {Busy() ? AnsBusy : AnsReady});
        break;
      case CmdVersion:
        phase = Phase::AfterV;
        break;
      case CmdAddressBlock: {
        // Answer byte 'I', then the address block:
        //   @0 2  area address, low byte first
        //   @2 2  second area address, low byte first
        //   @4 1  area length
        //   @5 1  second area length
        Geometry g = GeometryOf(type);
        Emit(out, Step::AddressBlock,
             {CmdAddressBlock, static_cast<uint8_t>(g.areaAddress & 0xFF), static_cast<uint8_t>(g.areaAddress >> 8),
              static_cast<uint8_t>(g.secondAddress & 0xFF), static_cast<uint8_t>(g.secondAddress >> 8),
              static_cast<uint8_t>(g.areaLength), g.secondLength});
        break;
      }
      case CmdAccess:
        Emit(out, Step::MAck, {CmdAccess});
        if (Handshake(type)) {
          challenge = static_cast<uint8_t>(random() & 0xFF);
          Emit(out, Step::Challenge, {challenge});
          phase = Phase::Answer1;
        } else {
          phase = Phase::AddressHigh;
        }
        break;
      case CmdSave:
        if (type != 8) break;  // the others store with the write itself
        Emit(out, Step::SaveAck, {CmdSave});
        phase = Phase::SaveConfirm;
        break;
      default:
        break;  // unknown commands are ignored
    }
  }

  // Writes go only into the memory area that holds the lines (and what lies
  // around them); reads anywhere. A zero length is no access.
  bool WriteAllowed() const {
    Geometry g = GeometryOf(type);
    return length > 0 && address >= g.areaAddress && address + length <= g.areaAddress + g.areaLength;
  }
  bool ReadAllowed() const { return length > 0 && address + length <= MemorySize; }

  std::vector<uint8_t> Memory(uint16_t at, size_t n) const {
    const auto& m = Mem();
    n = std::min(n, MemorySize - at);
    return std::vector<uint8_t>(m.begin() + at, m.begin() + at + n);
  }

  void WriteComplete(std::vector<uint8_t>& out) {
    uint8_t sum = static_cast<uint8_t>(Sum32(data.data(), data.size()));
    if (type == 8) {
      // Kept until the save command; the checksum goes back for the PC to compare.
      pending.emplace_back(address, data);
      Emit(out, Step::WriteDone, {sum});
      return;
    }
    if (sum != pcSum) return;  // damaged on the way: not stored, no answer
    std::copy(data.begin(), data.end(), Mem().begin() + address);
    Store();
    Emit(out, Step::WriteDone, {sum});
  }

  // --- named transfers (types 9, 10) -------------------------------------------

  // The data that answers a command name; nullopt = no answer. `image` tells
  // a write frame to come.
  std::optional<std::vector<uint8_t>> NamedAnswer(const std::string& command, bool& frameFollows) {
    frameFollows = false;
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    if (command == VersionName) return text(Id());
    if (!Named(type)) return std::nullopt;
    if (command == ReadName(type)) {
      Geometry g = GeometryOf(type);
      return Memory(g.areaAddress, g.areaLength);
    }
    if (command == WriteName(type)) {
      staged.reset();
      frameFollows = true;
      return text("ACK");
    }
    if (command == SaveName) {
      if (faults.saveAnswer) {
        staged.reset();
        return text(*faults.saveAnswer);
      }
      if (!staged) return text("NAK");
      Geometry g = GeometryOf(type);
      std::copy(staged->begin(), staged->end(), Mem().begin() + g.areaAddress);
      staged.reset();
      Store();
      return text("ACK");
    }
    return std::nullopt;
  }

  // A named reply as it goes out, falsified if asked for.
  //   byte link: @0 2 L (data bytes), high byte first; @2 L data; @2+L 8 closing bytes
  //   HID:       @0 2 L = data bytes + 1, high byte first; @2 data; one 0x00;
  //              8 closing bytes (the program offers L - 1 bytes: the data)
  //   closing bytes: sum of the L bytes, 32 bits, low byte first; four 0x00
  std::vector<uint8_t> Framed(std::vector<uint8_t> payload, bool hid) {
    if (Matches(faults.wrongAt, Step::NamedReply))
      for (auto& b : payload) b ^= WrongMask;
    if (hid) payload.push_back(0x00);
    uint16_t L = static_cast<uint16_t>(payload.size());
    std::vector<uint8_t> s{static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L & 0xFF)};
    s.insert(s.end(), payload.begin(), payload.end());
    uint32_t sum = Sum32(payload.data(), payload.size());
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    s.insert(s.end(), 4, 0x00);
    return s;
  }

  // One byte of a write frame (byte link) or of a write report (HID):
  //   @0 2 L, high byte first; @2 L image bytes; @2+L 4 their 32-bit sum, low
  //   byte first; @6+L 4 zeros.
  // Returns true when the frame is complete (or refused).
  bool FrameByte(uint8_t b) {
    frame.push_back(b);
    if (frame.size() < 2) return false;
    size_t L = (frame[0] << 8) | frame[1];
    if (L > MaxFrameLength) {  // no image is that long: refused at once
      frame.clear();
      return true;
    }
    if (frame.size() < L + 10) return false;
    Geometry g = GeometryOf(type);
    uint32_t sum = frame[2 + L] | frame[3 + L] << 8 | frame[4 + L] << 16 | static_cast<uint32_t>(frame[5 + L]) << 24;
    bool zeros = std::all_of(frame.begin() + 6 + L, frame.begin() + 10 + L, [](uint8_t z) { return z == 0; });
    if (L == g.areaLength && sum == Sum32(frame.data() + 2, L) && zeros)
      staged = std::vector<uint8_t>(frame.begin() + 2, frame.begin() + 2 + L);
    frame.clear();
    return true;
  }

  void NamedByte(uint8_t b, std::vector<uint8_t>& out) {
    if (phase == Phase::Ignore) return;
    if (phase == Phase::Frame) {
      if (FrameByte(b)) phase = Phase::Idle;
      return;
    }
    if (b != 0x00) {
      phase = Phase::Name;
      if (name.size() >= MaxNameLength) nameTooLong = true;
      else name.push_back(static_cast<char>(b));
      return;
    }
    std::string command = name;
    bool tooLong = nameTooLong;
    EndExchange();
    if (command.empty() || tooLong) return;
    bool frameFollows = false;
    auto answer = NamedAnswer(command, frameFollows);
    if (!answer) return;
    if (command == VersionName) {  // the identification goes out as plain text
      Emit(out, Step::Identification, std::move(*answer));
      return;
    }
    Emit(out, Step::NamedReply, Framed(std::move(*answer), false));
    if (frameFollows) phase = Phase::Frame;
  }

  std::vector<uint8_t> InputByte(uint8_t b) {
    CheckPause();
    Record(true, false, {b});
    std::vector<uint8_t> out;
    if (silent) return out;
    if (phase == Phase::Ignore) return out;  // until the input pauses
    if (Named(type)) NamedByte(b, out);
    else ByteCommand(b, out);
    return out;
  }

  // --- HID ---------------------------------------------------------------------

  // Idle report: @0 0; @1 0 (no reply data); @2..63 the full name, zero padded.
  Report IdleReport() const {
    Report r{};
    std::string full = HidFullName(type);
    std::copy_n(full.begin(), std::min(full.size(), ReportData), r.begin() + 2);
    return r;
  }

  // Data report k (1 ...): @0 0; @1 k; @2..63 stream bytes (k-1)*62 ...
  Report DataReport(size_t k) const {
    Report r{};
    r[1] = static_cast<uint8_t>(k);
    size_t from = (k - 1) * ReportData;
    size_t n = std::min(ReportData, stream.size() - from);
    std::copy_n(stream.begin() + from, n, r.begin() + 2);
    return r;
  }

  std::vector<Report> HidConnected() {
    Reset();
    std::vector<Report> out;
    Emit(out, Step::Idle, std::vector<Report>{IdleReport()});
    return out;
  }

  std::vector<Report> InputReport(const Report& r) {
    CheckPause();
    Record(true, true, std::vector<uint8_t>(r.begin(), r.end()));
    std::vector<Report> out;
    if (silent) return out;
    uint8_t b1 = r[1];
    if (b1 == 1) {
      // Acknowledgement: the idle report, then the next data report of the reply.
      Emit(out, Step::Idle, std::vector<Report>{IdleReport()});
      if (nextReport > 0 && nextReport <= streamReports) {
        Emit(out, Step::NamedReply, std::vector<Report>{DataReport(nextReport)});
        ++nextReport;
      }
      return out;
    }
    if (hidCollecting && b1 >= 2 && b1 <= 63) {
      // Write report: @1 data bytes + 1 (63: 62 bytes); @2.. the data.
      size_t n = std::min<size_t>(b1 - 1, ReportData);
      for (size_t i = 0; i < n; ++i)
        if (FrameByte(r[2 + i])) {
          hidCollecting = false;
          break;
        }
      return out;
    }
    if (b1 < 3) return out;
    // Request report: @1 name length + 2; @2.. the name; then zeros.
    hidCollecting = false;
    frame.clear();
    std::string command;
    for (size_t i = 2; i < std::min<size_t>(b1, 63) && r[i] != 0; ++i) command.push_back(static_cast<char>(r[i]));
    bool frameFollows = false;
    auto answer = command.empty() ? std::nullopt : NamedAnswer(command, frameFollows);
    if (!answer) return out;
    stream = Framed(std::move(*answer), true);
    streamReports = (stream.size() + ReportData - 1) / ReportData;
    nextReport = 2;
    hidCollecting = frameFollows;
    Emit(out, command == VersionName ? Step::Identification : Step::NamedReply, std::vector<Report>{DataReport(1)});
    return out;
  }
};

// ---------------------------------------------------------------------------

Instrument::Instrument(Options options) : s_(std::make_unique<State>()) {
  CheckType(options.type);
  s_->opt = options;
  s_->type = options.type;
  s_->busyTime = options.busyTime;
  s_->random.seed(options.challengeSeed);
  s_->LoadFirmware(options.firmware ? *options.firmware : LoadSettings());
  if (options.identification) s_->identifications[options.type] = *options.identification;
  s_->LoadMemoryFile();
}

Instrument::~Instrument() = default;

int Instrument::Type() const {
  std::lock_guard lock(mutex_);
  return s_->type;
}

void Instrument::SetType(int type) {
  CheckType(type);
  std::lock_guard lock(mutex_);
  s_->type = type;
  s_->Reset();
}

std::string Instrument::Identification() const {
  std::lock_guard lock(mutex_);
  return s_->Id();
}

void Instrument::SetIdentification(const std::string& text) {
  std::lock_guard lock(mutex_);
  s_->identifications[s_->type] = text;
}

Geometry Instrument::GetGeometry() const {
  std::lock_guard lock(mutex_);
  return GeometryOf(s_->type);
}

std::vector<uint8_t> Instrument::Memory(uint16_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  return s_->Memory(address, count);
}

void Instrument::SetMemory(uint16_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  auto& m = s_->Mem();
  size_t n = std::min(bytes.size(), MemorySize - address);
  std::copy_n(bytes.begin(), n, m.begin() + address);
}

std::vector<uint8_t> Instrument::Area() const {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->type);
  return s_->Memory(g.areaAddress, g.areaLength);
}

void Instrument::SetArea(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->type);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), g.areaLength), s_->Mem().begin() + g.areaAddress);
}

std::vector<uint8_t> Instrument::Lines() const {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->type);
  return s_->Memory(g.areaAddress + g.lineOffset, g.LinesLength());
}

void Instrument::SetLines(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->type);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), g.LinesLength()),
              s_->Mem().begin() + g.areaAddress + g.lineOffset);
}

std::string Instrument::Line(int k) const {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->type);
  if (k < 0 || k >= g.lineCount) throw std::out_of_range("line " + std::to_string(k) + " of a model with " +
                                                         std::to_string(g.lineCount) + " lines");
  auto slot = s_->Memory(g.areaAddress + g.lineOffset + k * g.lineStride, g.lineStride - 1);
  auto end = std::find(slot.begin(), slot.end(), 0);
  return std::string(slot.begin(), end);
}

void Instrument::SetLine(int k, const std::string& text) {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->type);
  if (k < 0 || k >= g.lineCount) throw std::out_of_range("line " + std::to_string(k) + " of a model with " +
                                                         std::to_string(g.lineCount) + " lines");
  auto at = s_->Mem().begin() + g.areaAddress + g.lineOffset + k * g.lineStride;
  std::fill_n(at, g.lineStride, 0);
  std::copy_n(text.begin(), std::min<size_t>(text.size(), g.lineStride - 1), at);
}

uint32_t Instrument::StoredWrites() const {
  std::lock_guard lock(mutex_);
  return s_->stored;
}

bool Instrument::Busy() const {
  std::lock_guard lock(mutex_);
  return s_->Busy();
}

void Instrument::SetFirmware(const IniFile& ini) {
  std::lock_guard lock(mutex_);
  s_->LoadFirmware(ini);
}

void Instrument::SetBusyTime(std::chrono::milliseconds busy) {
  std::lock_guard lock(mutex_);
  s_->busyTime = busy;
}

void Instrument::SetFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  s_->faults = faults;
  s_->answered = 0;
  s_->silent = false;
  s_->cutAtDone = s_->cutBytesDone = false;
}

void Instrument::ClearFaults() { SetFaults(Faults{}); }

Faults Instrument::GetFaults() const {
  std::lock_guard lock(mutex_);
  return s_->faults;
}

std::vector<TraceEntry> Instrument::Trace() const {
  std::lock_guard lock(mutex_);
  return s_->trace;
}

void Instrument::ClearTrace() {
  std::lock_guard lock(mutex_);
  s_->trace.clear();
}

void Instrument::SetTraceSink(std::function<void(const TraceEntry&)> sink) {
  std::lock_guard lock(mutex_);
  s_->sink = std::move(sink);
}

std::vector<uint8_t> Instrument::Feed(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> all;
  for (uint8_t b : bytes) {
    Answer a = Input(b);
    Sent(a.bytes.data(), a.bytes.size());
    all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    if (a.cut) {
      LinkReset();
      break;
    }
  }
  return all;
}

std::vector<uint8_t> Instrument::Feed(std::initializer_list<uint8_t> bytes) {
  return Feed(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}

std::vector<uint8_t> Instrument::Feed(const std::string& bytes) {
  return Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<Report> Instrument::HidConnect() {
  Answer a = Connected();
  for (const auto& r : a.reports) SentReport(r);
  return a.reports;
}

std::vector<Report> Instrument::FeedReport(const Report& report) {
  Answer a = InputReport(report);
  for (const auto& r : a.reports) SentReport(r);
  return a.reports;
}

bool Instrument::TakeCut() {
  std::lock_guard lock(mutex_);
  return std::exchange(s_->cutTaken, false);
}

Instrument::Answer Instrument::Input(uint8_t byte) {
  std::lock_guard lock(mutex_);
  s_->cutNow = false;
  Answer a;
  a.bytes = s_->InputByte(byte);
  a.cut = s_->cutNow;
  if (a.cut) s_->cutTaken = true;
  return a;
}

Instrument::Answer Instrument::InputReport(const Report& r) {
  std::lock_guard lock(mutex_);
  s_->cutNow = false;
  Answer a;
  a.reports = s_->InputReport(r);
  a.cut = s_->cutNow;
  if (a.cut) s_->cutTaken = true;
  return a;
}

Instrument::Answer Instrument::Connected() {
  std::lock_guard lock(mutex_);
  s_->cutNow = false;
  Answer a;
  a.reports = s_->HidConnected();
  a.cut = s_->cutNow;
  if (a.cut) s_->cutTaken = true;
  return a;
}

void Instrument::Sent(const uint8_t* bytes, size_t n) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < n; ++i) s_->Record(false, false, {bytes[i]});
  s_->lastActivity = Clock::now();
}

void Instrument::SentReport(const Report& report) {
  std::lock_guard lock(mutex_);
  s_->Record(false, true, std::vector<uint8_t>(report.begin(), report.end()));
  s_->lastActivity = Clock::now();
}

void Instrument::LinkReset() {
  std::lock_guard lock(mutex_);
  s_->Reset();
}

std::chrono::milliseconds Instrument::HidReadLimit() const {
  std::lock_guard lock(mutex_);
  return s_->opt.hidReadLimit;
}

std::chrono::milliseconds Instrument::Late() const {
  std::lock_guard lock(mutex_);
  return s_->faults.late;
}

std::chrono::milliseconds Instrument::Gap() const {
  std::lock_guard lock(mutex_);
  return s_->faults.gap;
}

}  // namespace sim
