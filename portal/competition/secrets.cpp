/*
 * Makes and checks link tokens, passwords and message tags with libsodium. start() has to succeed
 * before the rest is used. Tokens are random and looked up by a plain SHA-256, while passwords,
 * which can be guessed, go through the slow argon2id, at most two at a time.
 */
#include "secrets.h"

#include <mutex>

#include <sodium.h>

#include "files.h"

namespace portal::secrets {

namespace {

// argon2id takes 64 MiB a hash at these costs: two at once at most, so
// that a burst of logins cannot take the server's memory.
std::mutex hashing[2];
// Guards nextSlot alone, not the hashing.
std::mutex which;
int nextSlot = 0;

// Slots go out in turn: 0, 1, 0. The short lock is released before the wait for a slot, so
// choosing one is not held up by a running hash.
std::unique_lock<std::mutex> hashSlot() {
    int slot;
    {
        std::lock_guard<std::mutex> lock(which);
        slot = nextSlot;
        nextSlot = (nextSlot + 1) % 2;
    }
    return std::unique_lock<std::mutex>(hashing[slot]);
}

// Counts the bytes that do not continue a UTF-8 character: "é" is two bytes, C3 A9, and counts
// once.
std::size_t codePoints(const std::string &text) {
    std::size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

// sodium_init gives 1 when it has run before, which is success too.
bool start() { return sodium_init() >= 0; }

// 32 random bytes become 43 characters without padding, the length looksLikeToken expects.
std::string newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    return text;
}

std::string tokenHash(const std::string &token) { return files::sha256Hex(token); }

bool looksLikeToken(const std::string &text) {
    if (text.size() != 43)
        return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return false;
    return true;
}

std::string newPassword() {
    static const char kAlphabet[] = "abcdefghjkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY34679";
    std::string out;
    // sizeof counts the closing null, hence the - 1. randombytes_uniform favours no letter, as a
    // plain remainder could.
    for (int i = 0; i < 20; ++i)
        out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

std::string passwordProblem(const std::string &password) {
    // The minimum counts characters, the maximum bytes, which bound the work of hashing.
    if (codePoints(password) < kMinPasswordChars)
        return "at least " + std::to_string(kMinPasswordChars) + " characters";
    if (password.size() > kMaxPasswordBytes)
        return "at most " + std::to_string(kMaxPasswordBytes) + " bytes";
    return "";
}

std::optional<std::string> hashPassword(const std::string &password) {
    char hash[crypto_pwhash_STRBYTES];
    const auto slot = hashSlot();
    // Fails when the memory cannot be had. The slot is held until the return.
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(hash);
}

bool verifyPassword(const std::string &hash, const std::string &password) {
    if (hash.size() >= crypto_pwhash_STRBYTES || password.size() > kMaxPasswordBytes)
        return false;
    const auto slot = hashSlot();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string mac(const std::string &key, const std::string &message) {
    unsigned char k[crypto_auth_KEYBYTES];
    // Hashing brings a key of any length to the size crypto_auth requires.
    crypto_generichash(k, sizeof k, reinterpret_cast<const unsigned char *>(key.data()), key.size(),
                       nullptr, 0);
    unsigned char tag[crypto_auth_BYTES];
    crypto_auth(tag, reinterpret_cast<const unsigned char *>(message.data()), message.size(), k);
    sodium_memzero(k, sizeof k);
    char hex[crypto_auth_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
    return hex;
}

bool sameSecret(const std::string &a, const std::string &b) {
    // sodium_memcmp needs equal lengths, and its time does not tell where the texts differ.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace portal::secrets
