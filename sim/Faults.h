// Faults on demand: the named steps of an exchange they aim at, the faults a
// test or the demo sets, and the gate every answer of the instrument passes,
// which applies them (silence, a cut link, falsified bytes, the counted ones).
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "Models.h"

namespace sim {

// The named points of an exchange, as the instrument answers them. Faults are
// aimed at them.
enum class Step {
  Any,             // matches every answer below
  Identification,  // the answer to the version command
  AddressBlock,    // 'I' and the 6 address block bytes
  MAck,            // the byte answering 'M'
  Challenge,       // types 1 to 5: the challenge after the 'M' answer
  HandshakeAck,    // types 1 to 5: the byte answering the first handshake answer
  LetterAck,       // write: the letter answering the checksum ('U'); type 8: 'X' answering 'X', 'x' answering 'x'
  ReadData,        // the data bytes of a memory read
  ReadChecksum,    // the checksum closing a memory read (types 1 to 7)
  WriteDone,       // the byte closing a memory write (type 8: the checksum of the data)
  Ready,           // the answer to the ready probe 0x00
  SaveAck,         // type 8: 'S' answering 'S'
  SaveDone,        // type 8: 't' answering the confirmation byte
  NamedReply,      // a named-transfer reply: length word, data, closing bytes (HID: its data reports)
  Idle,            // HID: a report without reply data (byte 1 = 0)
};
const char* StepName(Step step);                   // "identification", "m-ack", ...
std::optional<Step> StepFromName(const std::string& name);

// Faults on demand. Counters ("k more bytes") start when the faults are set.
// On a HID link every count is in reports instead of bytes.
struct Faults {
  std::optional<Step> silentFrom = std::nullopt;   // the first answer of this step and everything after it is not sent
  std::optional<Step> silentAfter = std::nullopt;  // the first answer of this step is sent, nothing after it
  int silentAfterBytes = -1;        // k more answer bytes are sent, then silence; -1 off
  // A silent instrument has stopped: it neither answers nor acts on what it
  // receives, until the faults are set again.
  std::optional<Step> wrongAt = std::nullopt;      // every answer of this step is falsified (each byte xor 0x20;
                                    // named replies: their data bytes only)
  std::optional<Step> cutAt = std::nullopt;        // the link is cut instead of the first answer of this step; once
  int cutAfterBytes = -1;           // the link is cut after k more answer bytes; once; -1 off
  // Types 9 and 10: the save command "WRITE" is answered with this text
  // ("NAK", say) and stores nothing.
  std::optional<std::string> saveAnswer = std::nullopt;
  std::chrono::milliseconds late{0};  // wait before each answer
  std::chrono::milliseconds gap{0};   // wait between the bytes (reports) of an answer
};

// The faults in force and their counters. Every answer of the models goes
// out through Emit.
struct FaultGate {
  static constexpr uint8_t WrongMask = 0x20;  // a falsified answer byte: this bit flipped

  Faults faults;
  int64_t answered = 0;  // answer bytes (reports) since the faults were set
  bool silent = false;
  bool cutAtDone = false, cutBytesDone = false;
  bool cutNow = false;   // a cut fired during the current input
  bool cutTaken = false; // for TakeCut

  // Replaces all faults and restarts their counters.
  void Set(const Faults& f);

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
};

}  // namespace sim
