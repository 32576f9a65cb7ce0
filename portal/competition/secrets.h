// Passwords and tokens, with libsodium: no code of ours chooses a hash, a
// salt or a random number.
//
// A password is kept as crypto_pwhash_str's argon2id text (its salt and
// costs inside). A token (a login session, a pilot's hand-in link) is 32
// random bytes written in base64url, and is kept only as its SHA-256: a
// copy of the database opens no session and no hand-in.
#pragma once

#include <optional>
#include <string>

namespace portal::secrets {

// Starts libsodium; false when it cannot (no source of randomness).
bool start();

inline constexpr std::size_t kMinPasswordChars = 10;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// A fresh token, 43 characters of base64url.
std::string newToken();
// What is stored of a token.
std::string tokenHash(const std::string &token);
// A token as a request may carry it: 43 characters of base64url.
bool looksLikeToken(const std::string &text);

// A one-time password: 20 letters and digits that cannot be mistaken for
// one another.
std::string newPassword();
// What is wrong with password as a new password, or "" when nothing is.
std::string passwordProblem(const std::string &password);
// The argon2id hash of password, or nullopt when memory for it is lacking.
std::optional<std::string> hashPassword(const std::string &password);
bool verifyPassword(const std::string &hash, const std::string &password);

// A keyed hash (HMAC-SHA-512-256) of message under key, in hex: the form
// tokens are derived from the credential that authorises the form.
std::string mac(const std::string &key, const std::string &message);
// Constant-time comparison of two texts of equal length.
bool sameSecret(const std::string &a, const std::string &b);

} // namespace portal::secrets
