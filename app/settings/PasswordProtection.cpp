/*
 * Tells from the stored text alone whether it means no password, a protected one or a plain one,
 * and lets saving and checking branch on that. PasswordForStore turns plain text into a libsodium
 * hash, and PasswordAccepts tests an entry against either form. Hashing and verifying both need
 * SodiumReady to succeed first.
 */
#include "settings/PasswordProtection.h"

#include <sodium.h>

namespace pictavo {
namespace {

constexpr std::string_view kProtectedPrefix = "$argon2id$";

bool SodiumReady() {
    // Runs once and keeps the result; sodium_init returns 1 when the library was already
    // initialised, hence the test for 0 or more.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool IsNoPassword(std::string_view stored) { return stored.empty() || stored == "None"; }

bool IsProtectedPassword(std::string_view stored) { return stored.starts_with(kProtectedPrefix); }

std::optional<std::string> ProtectPassword(std::string_view plain) {
    if (!SodiumReady()) return std::nullopt;
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hashed, plain.data(), plain.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;  // out of memory
    }
    return std::string(hashed);
}

std::optional<std::string> PasswordForStore(const std::string& stored) {
    // A protected text must pass unchanged: hashed again, it would no longer match the password.
    if (IsNoPassword(stored) || IsProtectedPassword(stored)) return stored;
    return ProtectPassword(stored);
}

bool PasswordAccepts(std::string_view stored, std::string_view entry) {
    if (IsNoPassword(stored)) return false;
    if (!IsProtectedPassword(stored)) return entry == stored;
    if (!SodiumReady()) return false;
    // The verify call wants a zero-terminated hash.
    const std::string hashed(stored);
    return crypto_pwhash_str_verify(hashed.c_str(), entry.data(), entry.size()) == 0;
}

}  // namespace pictavo
