/*
 * Private parts of the message facility shared by its source files and its tests:
 * the message table, text folding for the error file, and the retry pause of the
 * log file (a seam so that tests of an unwritable log need not sleep).
 * Everything here is process-global and unlocked, like the public facility.
 */
#ifndef PARLANE_PT_INTERNAL_H
#define PARLANE_PT_INTERNAL_H

#include <optional>
#include <string>
#include <string_view>

namespace parlane::pt {

inline constexpr const char* kSuccessText = "SUCCESS - (this should never be printed.)";
inline constexpr const char* kInvalidText = "This error is invalid.";
inline constexpr std::size_t kFoldWidth = 75;

// Forgets every text but entry 0.
void clear_table();
// Stores the text of entry n (1..999); ignored outside that range.
void set_entry(int n, std::string text);

// Folds a message text into lines of at most kFoldWidth characters: each break is
// made at the last blank or opening parenthesis of the next kFoldWidth characters
// (hard at kFoldWidth when there is none); continuations start with a newline and
// four blanks.  A blank at a break is dropped; a parenthesis opens the next line.
std::string fold_text(std::string_view text);

// Replaces every character that follows a '%' by 's' and appends a newline, which
// makes every conversion of a message text take a string.
std::string stringify_conversions(std::string text);

// Pause between attempts to open the log file, in milliseconds (1000 by default).
void set_log_retry_wait_ms(unsigned ms);

}  // namespace parlane::pt

#endif
