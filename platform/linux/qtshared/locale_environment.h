// For tests: the four variables of the environment that name the user's language, set for a
// while.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <string>

namespace vorlane_language_test {

using Environment = std::map<std::string, std::string>;

inline constexpr const char* kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// The process's environment holds exactly `variables` of the four while it lives.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const Environment& variables) {
        for (const char* name : kLocaleVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            Set(name, variables);
        }
    }
    ~LocaleEnvironment() {
        for (const char* name : kLocaleVariables) Set(name, saved_);
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    static void Set(const char* name, const Environment& values) {
        const auto value = values.find(name);
        if (value == values.end()) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value->second.c_str(), 1);
        }
    }
    Environment saved_;
};

}  // namespace vorlane_language_test
