/*
 * Descriptor bookkeeping of the transport layer: the connection table that gives
 * every registered descriptor a generation number (owner identifiers name a
 * connection by descriptor and generation, so a reused descriptor number is never
 * mistaken for the old connection), and the set of descriptors the layer opened.
 * The table is a fixed number of entries found by linear scan: it is small (512 by
 * default) and registration is rare next to message traffic.
 */
#include <unistd.h>

#include <optional>
#include <set>
#include <vector>

#include "ptio_impl.h"

extern "C" {
int maxNumberOfConnections = 512;
}

namespace parlane::ptio {
namespace {

struct TableEntry {
  int fd = -1;
  std::uint32_t generation = 0;
};

struct Bookkeeping {
  std::optional<std::vector<TableEntry>> table;  // created on first use
  std::uint32_t next_generation = 1;
  std::set<int> open_fds;
};

Bookkeeping& books() {
  static Bookkeeping b;
  return b;
}

TableEntry* find_entry(int fd) {
  auto& table = books().table;
  if (!table || fd < 0) return nullptr;
  for (auto& e : *table) {
    if (e.fd == fd) return &e;
  }
  return nullptr;
}

}  // namespace

void ensure_connection_table() {
  auto& b = books();
  if (b.table) return;
  const int size = maxNumberOfConnections < 0 ? 0 : maxNumberOfConnections;
  b.table.emplace(static_cast<std::size_t>(size));
}

unsigned register_fd(int fd, PTio_owner& owner) {
  ensure_connection_table();
  auto& b = books();
  for (auto& e : *b.table) {
    if (e.fd != -1) continue;
    e.fd = fd;
    e.generation = b.next_generation++;
    owner.marker = PTIO_OWNER_MARKER;
    owner.fd = static_cast<unsigned short>(fd);
    owner.generation = e.generation;
    return PTIO_OK;
  }
  return PTIO_TABLE_FULL;
}

void track_fd(int fd) {
  if (fd >= 0) books().open_fds.insert(fd);
}

void release_fd(int fd) {
  if (fd < 0) return;
  drop_pending(fd);
  if (TableEntry* e = find_entry(fd)) *e = TableEntry{};
  books().open_fds.erase(fd);
  ::close(fd);
}

bool owner_registered(const PTio_owner& owner) {
  if (owner.marker != PTIO_OWNER_MARKER) return false;
  const TableEntry* e = find_entry(owner.fd);
  return e != nullptr && e->generation == owner.generation;
}

int last_registered_fd() {
  auto& b = books();
  if (!b.table) return -1;
  const std::uint32_t last = b.next_generation - 1;
  for (const auto& e : *b.table) {
    if (e.fd != -1 && e.generation == last) return e.fd;
  }
  return -1;
}

std::vector<int> tracked_fds_upto(int max) {
  std::vector<int> out;
  for (int fd : books().open_fds) {
    if (fd > max) break;
    out.push_back(fd);
  }
  return out;
}

}  // namespace parlane::ptio
