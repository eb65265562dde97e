// What the three preference droplets share: the user name derived from a
// profile text, the record a section reader gets, reading the lines of one
// section of a preference file, and finding a user's records after the file
// has been read.
// Lines are read whole, however long, so a long line is never taken for
// several (a piece beginning with '[' or '#' would end the section or be
// skipped). Files are opened in binary mode, so ftell positions are exact for
// pushing a section header back.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// The user every unknown user falls back to.
inline constexpr char kDefaultUser[] = "default";

// What the dispatcher of "ReadUserPrefFile" passes to a section reader
// ("Read" + section name): the user whose file is read, and the open file,
// positioned just after the section's header line. A reader leaves the file
// positioned at the next section's header line (or at the end).
struct SectionReaderRecord {
  const char* user;
  FILE* file;
};

// The user a profile text names: null names "default"; a text of 12 characters
// or more that begins with "usrProfile=" loses that prefix; then a name longer
// than 4 characters that ends in ".cfg" loses that ending.
std::string DeriveUserName(const char* profile);

// Reads one line into line, with its line end if it has one. False at the end
// of the file (line is then empty).
bool ReadPrefLine(FILE* file, std::string& line);

// The name of the section a line opens: the text between a leading '[' and the
// last ']'. False when the line does not open a section (no leading '[' or no
// ']').
bool SectionName(const std::string& line, std::string& name);

// True for lines the section readers skip: empty lines and lines that begin
// with '#'. A line that holds only a line end ("\n" or "\r\n") is empty.
bool IsSkippedLine(const std::string& line);

// Reads the lines of the current section up to the end of the file or the next
// line that begins with '[', which is left unread (the file is moved back to
// its start). Calls take(line) for every line that is not skipped; the line
// keeps its line end.
void ReadSectionLines(FILE* file, const std::function<void(const std::string&)>& take);

// Makes sure the preference file of the user that profile names has been read,
// through the local service "ReadUserPrefFile", and returns the name under
// which that user's records are stored: the derived name, or "default" when the
// user has no file. Once this returns, the user's records are complete: the
// service reads each file under one lock, and returns only when the file has
// been read (by this call or by one that was already reading it).
std::string ResolvePrefUser(const char* profile);

// Logs one line through the proxy: printf-style format.
void LogPrefMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
