/*
 * Translates steps to and from their text names by searching one table, and puts a fault gate into
 * its starting state for a new set of faults.
 */
#include "Faults.h"

namespace sim {

namespace {

struct StepNameRow {
  Step step;
  const char* name;
};
// A Step without a row here prints as "?" and cannot be named in text.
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

// cutTaken is left alone, so a cut that fired under the old faults is still reported by TakeCut.
void FaultGate::Set(const Faults& f) {
  faults = f;
  answered = 0;
  silent = false;
  cutAtDone = cutBytesDone = false;
}

}  // namespace sim
