/*
 * What the stack library expects from the program that hosts it, supplied for MIB
 * API applications, which link the stack library but run no stack of their own:
 * the session handler and the two transport calls take a message and release its
 * payload (the callee owns it), and the settings have their usual values.
 */
#include <cstdlib>

#include "stack_host.h"

extern "C" {

int sess_process_message(MB_MsgHeader* /*header*/, char* payload) {
  std::free(payload);
  return 0;
}

int SendToTransport(MB_MsgHeader* /*header*/, char* payload) {
  std::free(payload);
  return 0;
}

int SendPrivateMessageToTransport(MB_MsgHeader* /*header*/, char* payload) {
  std::free(payload);
  return 0;
}

int allowed_idle_time = 30;
int use_real_ports = 1;
int tcp_enabled = 1;
int xti_enabled = 1;
char* tcp_receive_q_name = nullptr;
char* xti_receive_q_name = nullptr;

}  // extern "C"
