// ExportPage: walked SNMP variables as a page of Prometheus's text format
// (exposition format 0.0.4).
//
// Each MIB column (or scalar) becomes a metric named after it in snake_case,
// as Prometheus's conventions and promtool ask (ifHCInOctets ->
// if_hc_in_octets):
//   Counter, Counter64   counter  <name>_total
//   Gauge, Integer       gauge    <name>; an Integer with enumeration labels
//                                 also <name>_info{<name>="<label>"} 1
//   TimeTicks            gauge    <name>_seconds (hundredths / 100)
//   String, Object Identifier, IP Address, Opaque
//                        gauge    <name>_info{<name>="<value>"} 1
// A row's series carry index="<instance>" and the values of its group's
// label columns for the same instance (ifName, ifDescr ...), so rows of
// tables that share an index (ifTable and ifXTable) are joined. Label
// columns are not series of their own. Variables the MIB files do not name
// and the exceptions of version 2c are left out.
#pragma once

#include <string>
#include <vector>

#include "ExportConfig.h"

class OIDTree;

struct WalkedVariable {
  std::string name;   // numeric object identifier
  std::string type;   // the SNMP library's type name ("Counter64", "String", ...)
  std::string value;  // its value text ("IP Address": the four bytes)
  size_t group = 0;   // the module's walk line it came from
};

// ifHCInOctets -> if_hc_in_octets; any character that cannot be in a metric
// name becomes "_".
std::string SnakeCase(const std::string& mibName);

// The metric name of a MIB name: its snake case, with a word that names a
// metric type written as a plural (if_counters_discontinuity_time), since
// promtool refuses metric names that contain one.
std::string MetricName(const std::string& mibName);

// A label value as the format writes it: backslash, double quote and line
// feed escaped. A value with any byte outside printable ASCII (the SNMP
// library shows other strings in hexadecimal anyway) is written as its bytes
// in hexadecimal pairs joined by ":" ("00:1A:2B"), so the page is always
// valid UTF-8.
std::string LabelValue(const std::string& value);

// The page for the variables of one scrape of module.
std::string RenderExportPage(const OIDTree& tree, const ExportModule& module,
                             const std::vector<WalkedVariable>& variables);

// The scrape's own series: how long it took and how many variables it
// walked.
std::string RenderScrapeSeries(double seconds, size_t variables);
