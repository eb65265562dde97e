// Handlers that take the place of the library's stand-ins for the OSI services'
// queues, so that the dispatcher tests can see which queue each message reached.
#include "dispatcher.h"
#include "stack_test_util.h"

extern "C" {

int mib_process_message(MB_MsgHeader* header, char* payload) {
  return stacktest::RecordMessage("mib_process_message", header, payload);
}

int ase_process_message(MB_MsgHeader* header, char* payload) {
  return stacktest::RecordMessage("ase_process_message", header, payload);
}

int repl_process_message(MB_MsgHeader* header, char* payload) {
  return stacktest::RecordMessage("repl_process_message", header, payload);
}

}  // extern "C"
