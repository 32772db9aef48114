// The Adjust password as kept in the store: "None" or empty (no password), plain text an
// administrator typed in, or the protected form written in its place at the next save
// (a salted Argon2id hash, libsodium's "$argon2id$..." text).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

// "None" or empty.
bool IsNoPassword(std::string_view stored);

// A stored text in the protected form.
bool IsProtectedPassword(std::string_view stored);

// The protected form of a plain password (interactive cost limits); empty when hashing failed.
std::optional<std::string> ProtectPassword(std::string_view plain);

// What SaveSettings writes for a stored text: no-password and protected texts as they are, any
// other text protected; empty when it could not be protected (nothing is then written).
std::optional<std::string> PasswordForStore(const std::string& stored);

// The password prompt's test: the entry equals a plain stored password or verifies against the
// protected form. Never true for "None" or empty (there is nothing to ask then).
bool PasswordAccepts(std::string_view stored, std::string_view entry);

}  // namespace pictavo
