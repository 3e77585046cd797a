// A scope in which the process runs under a locale that writes numbers with a decimal comma
// (de_DE.UTF-8), as a user's desktop may set it, for tests that show a text does not follow the
// locale. The previous global locale is back when the scope ends (header-only).
#pragma once

#include <clocale>
#include <cstring>
#include <locale>
#include <stdexcept>

namespace test_locale {

inline constexpr const char* kDecimalCommaMissing =
    "locale de_DE.UTF-8 is not installed (tools/install-deps.sh test makes it)";

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        try {
            previous_ = std::locale::global(std::locale("de_DE.UTF-8"));
            active_ = true;
        } catch (const std::runtime_error&) {
        }
    }
    ~DecimalCommaLocale() {
        if (active_) {
            std::locale::global(previous_);
        }
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // False when the locale is not installed: the caller skips its test.
    bool installed() const noexcept { return active_; }
    // True while the C library writes a decimal comma: checked before a test, it shows the
    // locale took effect; after it, that the code under test did not switch the locale.
    bool inEffect() const noexcept {
        return active_ && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }

private:
    std::locale previous_;
    bool active_ = false;
};

} // namespace test_locale
