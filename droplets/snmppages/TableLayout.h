// TableLayout: the GET-ATTRS table page (an SNMP table as an HTML table) and
// the variable page's description text.
//
// A table is built from its walked cells: each cell's symbolic name is split
// at its first "." into the column name and the row index, and columns and
// rows keep the order in which they first appear. The layout holds at most
// 48 columns and 512 rows; cells beyond them are left out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PageQuery.h"

namespace snmppages {

// One cell: the variable's numeric identifier, its display value (plain
// text, cut to 61 bytes, fewer where a UTF-8 character would be split, and
// "..." when longer than 64) and the length shown.
struct SNMPEntry {
  std::string numeric;
  std::string value;
  int16_t shownLength = 0;
};

class SNMPTableIdx {
 public:
  static constexpr int kMaxRows = 512;
  static constexpr int kMaxColumns = 48;
  static constexpr size_t kLongestValue = 64;
  static constexpr size_t kCutValue = 61;

  // Adds a cell; false when its row or column does not fit (the cell is
  // then left out).
  bool AddCell(const std::string& symbolic, const std::string& numeric, const std::string& value);

  int16_t rowCount() const { return static_cast<int16_t>(rows_.size()); }
  int16_t columnCount() const { return static_cast<int16_t>(columns_.size()); }

  // The HTML table: a header row of the column names, then one row per index
  // whose cells link to their variables ("<TD> </TD>" for a missing cell).
  std::string Render(const PageQuery& query) const;

 private:
  static int IndexOf(std::vector<std::string>& names, const std::string& name, int limit);

  std::vector<std::string> rows_;
  std::vector<std::string> columns_;
  std::map<std::pair<int, int>, SNMPEntry> cells_;  // (row, column) -> cell
};

// The description as the variable page shows it: escaped for HTML, with a
// space that comes after more than 80 characters of the current line
// replaced by "<br>".
std::string WrapDescription(const std::string& description);

}  // namespace snmppages
