// lstrcmpW and lstrcmpiW on every back end: ICU's collator for the user's collation locale.
#include "platform/collate.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

namespace {

// "ru_RU.UTF-8" and "ru_RU@modifier" name ICU's "ru_RU"; "C" and "POSIX" sort by no
// language, which is ICU's root collation.
std::string IcuLocale(std::string_view posix) {
    posix = posix.substr(0, posix.find_first_of(".@"));
    if (posix.empty() || posix == "C" || posix == "POSIX") return "root";
    return std::string(posix);
}

// The collation locale as the C library chooses it: the first of these that is set.
std::string CollationLocale() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return IcuLocale(value);
    }
    return "root";
}

// One collator of a strength for the program's life: the locale is read once, when the
// first comparison is made.
class Collation {
public:
    explicit Collation(UCollationStrength strength) {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(CollationLocale().c_str(), &status);
        if (U_FAILURE(status)) {
            Close();
            return;
        }
        ucol_setStrength(collator_, strength);
    }
    ~Collation() { Close(); }
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // -1, 0 or 1; 0 also when no collator could be made.
    int Compare(std::u16string_view first, std::u16string_view second) const {
        if (collator_ == nullptr) return 0;
        return static_cast<int>(ucol_strcoll(collator_, first.data(), Length(first), second.data(), Length(second)));
    }

    // Empty also when no collator could be made, so that every key is then equal.
    std::string Key(std::u16string_view text) const {
        std::string key;
        if (collator_ == nullptr) return key;
        key.resize(text.size() * 4 + 16);
        for (;;) {
            const std::int32_t needed = ucol_getSortKey(collator_, text.data(), Length(text),
                                                        reinterpret_cast<std::uint8_t*>(key.data()),
                                                        static_cast<std::int32_t>(key.size()));
            const auto length = static_cast<std::size_t>(needed);
            if (length <= key.size()) {
                // The key ends with its own terminating zero, which orders nothing.
                key.resize(length > 0 ? length - 1 : 0);
                return key;
            }
            key.resize(length);
        }
    }

private:
    static std::int32_t Length(std::u16string_view text) {
        return static_cast<std::int32_t>(
            std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    }

    void Close() {
        if (collator_ != nullptr) ucol_close(collator_);
        collator_ = nullptr;
    }

    UCollator* collator_ = nullptr;
};

// Accents count, letter case does not.
const Collation& Letters() {
    static const Collation collation(UCOL_SECONDARY);
    return collation;
}

// Letter case counts too, after the letters and accents: an order that refines Letters().
const Collation& LettersAndCase() {
    static const Collation collation(UCOL_TERTIARY);
    return collation;
}

}  // namespace

int lstrcmpiW(std::u16string_view first, std::u16string_view second) { return Letters().Compare(first, second); }

std::string SortKey(std::u16string_view text) { return Letters().Key(text); }

int lstrcmpW(std::u16string_view first, std::u16string_view second) {
    const int order = LettersAndCase().Compare(first, second);
    if (order != 0) return order;
    // Texts the collator cannot tell apart (ignorable characters, canonical equivalents)
    // still get one order, so that only the same text compares equal.
    const int units = first.compare(second);
    return (units > 0) - (units < 0);
}

}  // namespace platform
