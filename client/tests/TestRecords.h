// Helpers shared by the client tests: a record's pairs as a map, a result
// list as a vector of maps (freeing the list), and the message text of a
// raised client error.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Information.h"

using Pairs = std::map<std::string, std::string>;

// The pairs of info; a null value shows as "<null>".
inline Pairs PairsOf(Information& info) {
  Pairs pairs;
  char** names = info.GetParameterNames();
  char** values = info.GetParameterValues();
  for (int i = 0; names[i] != nullptr; ++i) pairs[names[i]] = values[i] != nullptr ? values[i] : "<null>";
  return pairs;
}

// The records of a result list, which is freed.
inline std::vector<Pairs> TakeList(Information** list) {
  std::vector<Pairs> records;
  for (int i = 0; list != nullptr && list[i] != nullptr; ++i) records.push_back(PairsOf(*list[i]));
  FreeResultList(list);
  return records;
}

// The message that body raised, or nothing when it raised none. The message
// is copied while the objects that body uses are still alive.
inline std::optional<std::string> RaisedBy(const std::function<void()>& body) {
  try {
    body();
  } catch (const char* message) {
    return std::string(message != nullptr ? message : "<null>");
  }
  return std::nullopt;
}
