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
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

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

// The SHA-256 of bytes, as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string &bytes);

} // namespace files
