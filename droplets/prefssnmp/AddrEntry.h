// AddrEntry: one named network of the SNMP discovery roots, a name and up to
// 32 subnet prefixes such as "9.4.3.".
//
// Header-only on purpose: the droplet that fills the entries and the discovery
// pages that read them each compile their own copy of these few lines, so no
// droplet calls code that lives in another one. The texts are owned copies
// (made with _strdup, released with delete[]); the layout is a plain record
// so that droplets built separately agree on it.
#pragma once

#include "ProxyUtils.h"

// Subnet slots of one network.
constexpr int kMaxSubnetsPerNet = 32;

class AddrEntry {
 public:
  AddrEntry() = default;
  ~AddrEntry() {
    delete[] netName;
    for (char* subnet : subnets) delete[] subnet;
  }
  AddrEntry(const AddrEntry&) = delete;
  AddrEntry& operator=(const AddrEntry&) = delete;

  // Replaces the name with a copy of name (null clears it).
  void SetNetName(const char* name) {
    delete[] netName;
    netName = _strdup(name);
  }

  // Stores a copy of prefix in the next slot: 0, or -1 (nothing stored) when
  // 32 prefixes are stored already or prefix is null.
  int AddSubnet(const char* prefix) {
    if (prefix == nullptr || subnetCount >= kMaxSubnetsPerNet) return -1;
    subnets[subnetCount++] = _strdup(prefix);
    return 0;
  }

  // Slot i for i below the number stored, else null. The text stays owned by
  // the entry.
  const char* GetSubnet(int i) const { return i >= 0 && i < subnetCount ? subnets[i] : nullptr; }

  char* netName = nullptr;                     // owned; null for an empty entry
  char* subnets[kMaxSubnetsPerNet] = {};       // owned; the first subnetCount are used
  short subnetCount = 0;
};
