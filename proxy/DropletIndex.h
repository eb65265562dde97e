// Reading and writing Droplets/index, private to the proxy core.
//
// The index is a header of '#' lines and one empty line, then six lines per
// droplet: file name, droplet name, file identifier (modification time),
// start-up flag ("1" = load at start-up), local service names, remote service
// names. Lines are read whole, however long, so a long service list never
// shifts the records that follow it.
#pragma once

#include <cstdio>
#include <string>

// The first four lines of a record.
struct IndexRecordHead {
  std::string fileName;
  std::string dropletName;
  unsigned long fileId = 0;
  std::string flag;
};

// Reads one line without its line end ("\n" or "\r\n"); false at the end of
// the file when nothing was read.
bool ReadIndexLine(FILE* index, std::string& line);
// Skips the '#' lines of the header and the one line after them.
void SkipIndexHeader(FILE* index);
// Reads the first four lines of the next record; false at the end of the file.
bool ReadIndexRecordHead(FILE* index, IndexRecordHead& head);
// Skips the two service lines of a record.
void SkipIndexServiceLines(FILE* index);
// The path of the index of the droplet directory: "./Droplets/index".
std::string DropletIndexPath();
// The directory the proxy loads droplets from, relative to the working
// directory: "Droplets".
extern const char kDropletDirectory[];
