// ExportConfig: the modules of "/SNMP/EXPORT", read from cfg/export.cfg.
//
// The file is a list of modules, each a name and what to walk:
//
//   # comment
//   module if_mib
//     walk ifTable ifXTable     subtrees to walk (MIB names or numeric)
//     label ifName ifDescr      columns whose values label every series
//                               of the same row (joined on the row index)
//     walk ifStackTable         another group of subtrees
//
// A "label" line belongs to the "walk" line before it: the subtrees of one
// walk line are tables that share their row index (ifTable and ifXTable
// both count interfaces), so a label column of one labels the rows of all.
//
// Blank lines and text after "#" are ignored; words are separated by blanks
// or tabs. Every fault names the file's line, so a scrape of a broken file
// says where to look.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// One walk line and its labels.
struct ExportGroup {
  std::vector<std::string> subtrees;  // as written
  std::vector<std::string> labels;    // column names, as written
};

struct ExportModule {
  std::string name;
  std::vector<ExportGroup> groups;
};

struct ExportConfig {
  std::map<std::string, ExportModule> modules;
};

// Reads the text of a configuration file. nullopt with *problem naming the
// line ("line 4: 'walk' before any 'module'") when the text is not valid.
std::optional<ExportConfig> ParseExportConfig(const std::string& text, std::string* problem);

// Reads path; nullopt and *problem when it cannot be read or is not valid.
std::optional<ExportConfig> LoadExportConfig(const std::string& path, std::string* problem);
