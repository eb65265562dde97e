// TableLayout: table cells to HTML, and the description line breaking.
// Values are cut on their plain text and escaped afterwards, so a cut never
// splits an HTML entity, and never inside a UTF-8 sequence.
#include "TableLayout.h"

#include "PageOutput.h"
#include "oidtree.h"

namespace snmppages {

int SNMPTableIdx::IndexOf(std::vector<std::string>& names, const std::string& name, int limit) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  if (static_cast<int>(names.size()) >= limit) return -1;
  names.push_back(name);
  return static_cast<int>(names.size()) - 1;
}

bool SNMPTableIdx::AddCell(const std::string& symbolic, const std::string& numeric, const std::string& value) {
  size_t dot = symbolic.find('.');
  std::string column = symbolic.substr(0, dot);
  std::string row = dot == std::string::npos ? std::string() : symbolic.substr(dot + 1);
  // A new row is not started for a cell whose column cannot be kept.
  bool knownColumn = false;
  for (const std::string& c : columns_) knownColumn = knownColumn || c == column;
  if (!knownColumn && static_cast<int>(columns_.size()) >= kMaxColumns) return false;
  int r = IndexOf(rows_, row, kMaxRows);
  if (r < 0) return false;
  int c = IndexOf(columns_, column, kMaxColumns);
  SNMPEntry cell;
  cell.numeric = numeric;
  cell.value = value.size() > kLongestValue ? value.substr(0, Utf8CutLength(value, kCutValue)) + "..." : value;
  cell.shownLength = static_cast<int16_t>(cell.value.size());
  cells_[{r, c}] = std::move(cell);
  return true;
}

std::string SNMPTableIdx::Render(const PageQuery& query) const {
  std::string html = "<TABLE BORDER>\n";
  html += "<TR ALIGN=right>";
  html += "<TD></TD>";
  for (const std::string& column : columns_) html += "<TH>" + EscapeHtml(column) + "</TH> ";
  html += "</TR>\n";
  for (size_t r = 0; r < rows_.size(); ++r) {
    html += "<TR ALIGN=right>";
    html += "\n<TH>" + EscapeHtml(rows_[r]) + "</TH>";
    for (size_t c = 0; c < columns_.size(); ++c) {
      auto cell = cells_.find({static_cast<int>(r), static_cast<int>(c)});
      if (cell == cells_.end()) {
        html += "<TD> </TD>\n";
      } else {
        html += TableCellLink(query, cell->second.numeric, EscapeHtml(cell->second.value));
      }
    }
    html += "</TR>\n";
  }
  html += "</TABLE>\n";
  return html;
}

std::string WrapDescription(const std::string& description) {
  constexpr int kLineLength = 80;
  std::string out;
  int lineLength = 0;
  for (char c : description) {
    if (c == ' ' && lineLength > kLineLength) {
      out += "<br>";
      lineLength = 0;
      continue;
    }
    out += EscapeHtml(std::string(1, c));
    lineLength = c == '\n' ? 0 : lineLength + 1;
  }
  return out;
}

}  // namespace snmppages
