/*
 * Stand-ins for the queue handlers of the OSI services (the information base,
 * association control, replication), so that the stack library links and runs
 * without those services.  Each takes a message and releases its payload.  They are
 * weak symbols: the real services, linked into the library, or a program defining
 * the same names, take their place.
 */
#include <cstdlib>

#include "dispatcher.h"

extern "C" {

__attribute__((weak)) int mib_process_message(MB_MsgHeader* /*header*/, char* payload) {
  std::free(payload);
  return 0;
}

__attribute__((weak)) int ase_process_message(MB_MsgHeader* /*header*/, char* payload) {
  std::free(payload);
  return 0;
}

__attribute__((weak)) int repl_process_message(MB_MsgHeader* /*header*/, char* payload) {
  std::free(payload);
  return 0;
}

}  // extern "C"
