// A temporary folder (mode 0700) removed with its content at the end of the test, and an
// environment variable set for the test's duration.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace pictavo::test {

class FakeFolder {
public:
    // mkdtemp overwrites the trailing X characters in place, so the pattern has to be a writable
    // string, and path_ is taken from it only afterwards. Failure ends the test process.
    FakeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    // The error_code overload is used so that a failed removal does not throw out of the
    // destructor.
    ~FakeFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FakeFolder(const FakeFolder&) = delete;
    FakeFolder& operator=(const FakeFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

class ScopedEnv {
public:
    // The old value is copied at once, because the pointer from getenv may not survive the setenv
    // that follows.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again, not left empty. Nested changes to one
    // name must end in reverse order.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace pictavo::test
