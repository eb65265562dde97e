// What the discovery pages pass to the local service "GetSNMPRoots" of the
// droplet "ProxyPrefsSNMP": the networks a user's discovery starts from.
//
// The array handed out is shared with the droplet and stays valid while it is
// loaded; callers must not change or free it. Entries without a name
// (netName null) are unused.
#pragma once

#include "AddrEntry.h"

// Networks of one user's discovery roots.
constexpr int kMaxDiscoveryRoots = 32;

// Request record of "GetSNMPRoots".
struct RootsRequestRecord {
  const char* profile;  // in: the page's "usrProfile" field (may be null)
  AddrEntry* roots;     // out: the user's array of kMaxDiscoveryRoots entries, or null
  int error;            // out: 0, or -1 when the user has no discovery roots
};
