/*
 * Holds the form's shared values; start-up and reset take the message texts from one function, so
 * both yield the same defaults.
 */
#include "FormState.h"

namespace {

std::map<int32_t, std::string> DefaultMessageTexts() {
  return {
      {NoLinkMessage, "COM1 and COM2 not available"},
      {NoInstrumentMessage, "no instrument found"},
      {WriteErrorMessage, "write error"},
      {NoAddressMemoryMessage, "no adress memory"},
  };
}

}  // namespace

std::map<int32_t, std::string> MessageTexts = DefaultMessageTexts();
int32_t IdleState = 3;
std::atomic<int32_t> CloseStage{0};

// MessageTexts and IdleState are not atomic, so call this only while no worker thread runs.
void ResetFormState() {
  MessageTexts = DefaultMessageTexts();
  IdleState = 3;
  CloseStage = 0;
}
