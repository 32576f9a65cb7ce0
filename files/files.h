// Files as the judge's tools read and write them.
//
// A file is read whole, up to a bound, so that no input can make a reader
// take more memory than its bound; a regular file only (a folder, a device
// or a pipe is refused). A file is written whole or not at all: into a
// temporary file in the same folder, flushed to the disk, then renamed over
// the path, so that a reader never sees half a file and a failure leaves no
// file behind. The file gets the permissions any file the user creates
// would get (0666 less the umask).
//
// Every failure is said in *error as "PATH: what is wrong", with the
// system's reason for the call that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace files {

// The bytes of the regular file at path, or nullopt and "PATH: why" in
// *error: no such file, not a file, larger than maxBytes, or unreadable.
std::optional<std::string> readBounded(const std::string &path, std::size_t maxBytes,
                                       std::string *error);

// Writes what write sends to its stream. write returns false when it could
// not make its bytes, with its reason in *why (or leaves *why empty when
// the stream's own error says it).
using WriteStream = std::function<bool(FILE *file, std::string *why)>;
bool writeWhole(const std::string &path, const WriteStream &write, std::string *error);

// Writes bytes at path, whole or not at all.
bool writeWhole(const std::string &path, const std::string &bytes, std::string *error);

// The SHA-256 of bytes, as 64 lower-case hexadecimal digits. Throws
// std::runtime_error only if the library cannot compute one at all.
std::string sha256Hex(const std::string &bytes);

// ---- The date of what is made from files ------------------------------------
// What the tools make (a sheet, a ranking, a briefing) is dated by what it
// is made of, never by the clock, so that the same inputs give the same
// bytes: by SOURCE_DATE_EPOCH when it is set (the reproducible-builds
// convention), else by the latest modification time of its inputs.

// SOURCE_DATE_EPOCH in *date, nullopt when it is unset or empty. False
// with "SOURCE_DATE_EPOCH=VALUE: not a number of seconds since 1970" in
// *why when it is not whole seconds since 1970.
bool sourceDateEpoch(std::optional<std::int64_t> *date, std::string *why);

// The latest modification time of the files at paths, in seconds since
// 1970; a file that cannot be looked at counts for nothing (0).
std::int64_t latestModified(const std::vector<std::string> &paths);

// seconds since 1970 as ISO 8601 in UTC, "2026-07-14T16:20:00Z": the date
// of a PILOT.json, and of a PDF in the form cairo's metadata takes.
std::string isoDate(std::int64_t seconds);

// isoDate's text back to seconds since 1970 in *date; false when text is
// not in that form.
bool parseIsoDate(const std::string &text, std::int64_t *date);

} // namespace files
