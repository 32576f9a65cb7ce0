#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

std::string reason(int error) { return std::strerror(error ? error : EIO); }

} // namespace

std::optional<std::string> readBounded(const std::string &path, std::size_t maxBytes,
                                       std::string *error) {
    // Opened first and checked through the descriptor, so that the file
    // measured is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int why = errno;
        *error = path + (why == ENOENT ? ": no such file"
                                       : ": cannot open the file (" + reason(why) + ")");
        return std::nullopt;
    }
    struct stat info {};
    // errno says why fstat failed, and nothing of a file that is no regular
    // file: it may hold any earlier call's failure.
    const bool measured = ::fstat(fd, &info) == 0;
    if (!measured || !S_ISREG(info.st_mode)) {
        const int why = measured ? 0 : errno;
        ::close(fd);
        *error = path + (why ? ": cannot read the file (" + reason(why) + ")" : ": not a file");
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        ::close(fd);
        *error = path + ": too large (" + std::to_string(info.st_size) + " bytes, at most " +
                 std::to_string(maxBytes) + ")";
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // One byte past the size announced: a file that grows while it is read
    // is still read no further than its bound.
    char extra = 0;
    for (;;) {
        char *into = done < bytes.size() ? bytes.data() + done : &extra;
        const std::size_t room = done < bytes.size() ? bytes.size() - done : 1;
        const ssize_t n = ::read(fd, into, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int why = errno;
            ::close(fd);
            *error = path + ": cannot read the file (" + reason(why) + ")";
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (into == &extra) {
            if (bytes.size() + 1 > maxBytes) {
                ::close(fd);
                *error = path + ": too large (it grew past " + std::to_string(maxBytes) +
                         " bytes while it was read)";
                return std::nullopt;
            }
            bytes.push_back(extra);
            ++done;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

bool writeWhole(const std::string &path, const WriteStream &write, std::string *error) {
    if (path.empty()) {
        *error = "no output file named";
        return false;
    }
    const std::filesystem::path target(path);
    // Appended, not "." + name: gcc 12 reports a false -Wrestrict inside
    // operator+ at -O2 and above (GCC bugs 105329, 105651).
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temporary = (target.parent_path() / hidden).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = path + ": cannot create a file beside it (" + reason(errno) + ")";
        return false;
    }
    FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        const int why = errno;
        ::close(fd);
        std::remove(temporary.c_str());
        *error = path + ": cannot write the file (" + reason(why) + ")";
        return false;
    }
    std::string why;
    errno = 0;
    const bool made = write(file, &why);
    int failure = made ? 0 : errno;
    // A write that failed while the stream emptied its buffer (a full disk,
    // a file-size limit) leaves nothing for fflush to fail on: only the
    // stream's error flag still says so, and errno the reason.
    bool flushed = made;
    if (flushed && (std::fflush(file) != 0 || std::ferror(file))) {
        failure = errno;
        flushed = false;
    }
    if (flushed && ::fsync(::fileno(file)) != 0) {
        failure = errno;
        flushed = false;
    }
    if (std::fclose(file) != 0 && flushed) {
        failure = errno;
        flushed = false;
    }
    if (!flushed) {
        std::remove(temporary.c_str());
        *error = path + ": cannot write the file (" + (why.empty() ? reason(failure) : why) + ")";
        return false;
    }
    // mkstemp makes the file readable by its owner only; the file is the
    // user's as any file they create, within their umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(temporary.c_str(), 0666 & ~mask) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        std::remove(temporary.c_str());
        *error = path + ": cannot put the file in place (" + reason(cause) + ")";
        return false;
    }
    return true;
}

bool writeWhole(const std::string &path, const std::string &bytes, std::string *error) {
    return writeWhole(
        path,
        [&bytes](FILE *file, std::string *) {
            return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        },
        error);
}

std::string sha256Hex(const std::string &bytes) {
    // OpenSSL's one-shot digest: its SHA-256 uses the processor's SHA
    // instructions where it has them, about five times libsodium's
    // portable code on a pilot's document.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1 ||
        size != 32)
        throw std::runtime_error("SHA-256: OpenSSL's digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

bool sourceDateEpoch(std::optional<std::int64_t> *date, std::string *why) {
    *date = std::nullopt;
    const char *text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text)
        return true;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    if (errno || *end || value < 0 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        *why = std::string("SOURCE_DATE_EPOCH=") + text + ": not a number of seconds since 1970";
        return false;
    }
    *date = value;
    return true;
}

std::int64_t latestModified(const std::vector<std::string> &paths) {
    std::int64_t latest = 0;
    for (const std::string &path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            latest = std::max(latest, static_cast<std::int64_t>(info.st_mtime));
    }
    return latest;
}

namespace {
// The one form of isoDate and parseIsoDate.
constexpr const char *kIsoDate = "%Y-%m-%dT%H:%M:%SZ";
} // namespace

std::string isoDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char text[40] = "";
    if (gmtime_r(&t, &utc))
        std::strftime(text, sizeof text, kIsoDate, &utc);
    return text;
}

bool parseIsoDate(const std::string &text, std::int64_t *date) {
    std::tm utc{};
    const char *end = strptime(text.c_str(), kIsoDate, &utc);
    if (!end || *end)
        return false;
    *date = static_cast<std::int64_t>(timegm(&utc));
    return true;
}

} // namespace files
