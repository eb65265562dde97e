// The stack's host symbols, as a program hosting the dispatcher supplies them:
// the session queue's handler (recording what it gets) and the transport calls and
// settings, which these tests do not exercise.
#include "stack_host.h"
#include "stack_test_util.h"

extern "C" {

int sess_process_message(MB_MsgHeader* header, char* payload) {
  return stacktest::RecordMessage("sess_process_message", header, payload);
}

int SendToTransport(MB_MsgHeader* header, char* payload) {
  return stacktest::RecordMessage("SendToTransport", header, payload);
}

int SendPrivateMessageToTransport(MB_MsgHeader* header, char* payload) {
  return stacktest::RecordMessage("SendPrivateMessageToTransport", header, payload);
}

int tcp_enabled = 1;
int xti_enabled = 1;
int allowed_idle_time = 30;

}  // extern "C"
