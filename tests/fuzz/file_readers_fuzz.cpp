// The file class's number and word readers on arbitrary file contents. The first byte picks a
// program: words only and number tokens only are compared with an independent split of the
// bytes; a mixed program (one reader a byte) checks what each reader promises.
#include "fuzz_install.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Space and the bytes 0x09 to 0x0D. NUL is not blank, so it stays inside a word.
bool isBlank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// Bytes from '!' to 'z'. Letters and commas count, so 3,5 is one token, while '{' to '~', NUL and
// bytes from 0x80 up separate tokens as blanks do.
bool inToken(unsigned char c) {
    return c >= 0x21 && c <= 0x7A;
}

// The runs of bytes for which inRun holds, in order.
template <typename Pred> std::vector<std::string> split(std::string_view bytes, Pred inRun) {
    std::vector<std::string> runs;
    std::size_t i = 0;
    while (i < bytes.size()) {
        while (i < bytes.size() && !inRun(static_cast<unsigned char>(bytes[i])))
            ++i;
        if (i == bytes.size()) break;
        const std::size_t start = i;
        while (i < bytes.size() && inRun(static_cast<unsigned char>(bytes[i])))
            ++i;
        runs.emplace_back(bytes.substr(start, i - start));
    }
    return runs;
}

// The token's value when the whole token is a plain decimal number ([-]digits[.digits]).
bool plainDecimal(const std::string& token, float& value) {
    // The token must not be empty, which split ensures. Anything outside the grammar returns
    // false, as -2.25e3 does at the 'e' and +7 at the sign; numbersOnly then checks only that the
    // value read is finite.
    std::size_t i = token[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < token.size(); ++i) {
        if (token[i] >= '0' && token[i] <= '9')
            ++digits;
        else if (token[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    // A lone minus or point has no digits. At most 30 digits keep the magnitude below 1e30, within
    // the range of float, so the cast below cannot overflow.
    if (digits == 0 || digits > 30) return false;
    double d = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
    if (ec != std::errc() || ptr != token.data() + token.size()) return false;
    value = static_cast<float>(d);
    return true;
}

constexpr std::size_t kMaxWord = 255;

void wordsOnly(CWinFileIO& file, std::string_view content) {
    const auto words = split(content, [](unsigned char c) { return !isBlank(c); });
    char buffer[512];
    for (const std::string& expected : words) {
        std::memset(buffer, 'x', sizeof buffer);
        FUZZ_CHECK(file.readWord(buffer) == 0);
        FUZZ_CHECK(std::memchr(buffer, '\0', kMaxWord + 1) != nullptr);
        // An embedded NUL ends the expected text, and 255 bytes is the limit: a word of 300 bytes
        // reads as its first 255, and the next call has to start at the next word, not at the
        // other 45 bytes.
        FUZZ_CHECK(std::string(buffer) ==
                   std::string(expected.c_str()).substr(0, std::min(expected.size(), kMaxWord)));
        // Text and NUL take at most indexes 0 to 255, so index 256 must still hold the filler.
        FUZZ_CHECK(buffer[kMaxWord + 1] == 'x');
    }
    std::memcpy(buffer, "unchanged", 10);
    FUZZ_CHECK(file.readWord(buffer) == -27);
    FUZZ_CHECK(std::strcmp(buffer, "unchanged") == 0);
}

void numbersOnly(CWinFileIO& file, std::string_view content) {
    const auto tokens = split(content, inToken);
    for (const std::string& token : tokens) {
        float value = 12345.0f;
        // Even a token that is no number, such as abc, has to be consumed with result 0; otherwise
        // reads and tokens would fall out of step.
        FUZZ_CHECK(file.readFloat(&value) == 0);
        FUZZ_CHECK(std::isfinite(value));
        float expected = 0;
        if (plainDecimal(token, expected)) FUZZ_CHECK(value == expected);
    }
    float value = 12345.0f;
    FUZZ_CHECK(file.readFloat(&value) == -27);
    FUZZ_CHECK(value == 12345.0f);
}

void mixed(CWinFileIO& file, std::string_view program) {
    // Each pass runs the program once; a pass that reads nothing new ends the run.
    int lastPosition = -1;
    for (int pass = 0; pass < 64; ++pass) {
        for (const char op : program) {
            const auto code = static_cast<unsigned char>(op);
            int before = 0;
            FUZZ_CHECK(file.tell(&before) == 0);
            switch (code % 4) {
            case 0: {
                float value = 12345.0f;
                const int r = file.readFloat(&value);
                FUZZ_CHECK(r == 0 || r == -27);
                FUZZ_CHECK(std::isfinite(value));
                if (r == -27) FUZZ_CHECK(value == 12345.0f);
                break;
            }
            case 1: {
                int value = -7;
                const int r = file.readInt(&value);
                FUZZ_CHECK(r == 0 || r == -27);
                break;
            }
            case 2: {
                char buffer[512];
                std::memset(buffer, 'x', sizeof buffer);
                const int r = file.readWord(buffer);
                FUZZ_CHECK(r == 0 || r == -27);
                if (r == 0) {
                    const std::size_t n = std::strlen(buffer);
                    FUZZ_CHECK(n <= kMaxWord);
                    for (std::size_t i = 0; i < n; ++i)
                        FUZZ_CHECK(!isBlank(static_cast<unsigned char>(buffer[i])));
                }
                break;
            }
            default: {
                char buffer[260];
                // The code is at most 255, so the count passed is 1 to 64, well within the buffer;
                // code 7 passes 2. Unlike the other readers, this one has to return 0 at the end
                // of the file too.
                FUZZ_CHECK(file.readLine(1 + code / 4, buffer) == 0);
                break;
            }
            }
            int after = 0;
            FUZZ_CHECK(file.tell(&after) == 0);
            FUZZ_CHECK(after >= before);
        }
        int position = 0;
        file.tell(&position);
        if (position == lastPosition) break;
        lastPosition = position;
    }
    // Running into the end of the file, which the other readers report as -27, must not leave an
    // error state behind.
    FUZZ_CHECK(file.state() == 0);
}

// Number and word texts as the controller map and the name files hold them, under each program.
void writeSeeds(const fuzz::fs::path& folder) {
    const std::string text = "Pads FACTORY\n0 1.5 -2.25e3 +7\r\n64 0.001 12 abc 3,5\n";
    // The first byte sets the mode in LLVMFuzzerTestOneInput: 0 picks words, 1 picks numbers. The
    // NUL is built by count because a literal would end at it.
    fuzz::writeSeed(folder, "words", std::string(1, '\0') + text);
    fuzz::writeSeed(folder, "numbers", "\x01" + text);
    // Program: number, int, word, line.
    fuzz::writeSeed(folder, "mixed", std::string("\x0b") + "\x00\x01\x02\x07" + text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto& install = fuzz::Install::get();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int mode = data[0] % 3;
    std::string_view program;
    std::string_view content = input.substr(1);
    if (mode == 2) {
        // A first byte of 20 gives mode 2 and 20 / 3 % 16 + 1 = 7 program bytes, fewer if the
        // content is shorter. They are cut off the content, so the file read does not hold them.
        const std::size_t n = std::min<std::size_t>(data[0] / 3 % 16 + 1, content.size());
        program = content.substr(0, n);
        content = content.substr(n);
    }
    const std::string path = install.writeFile("reader-input", content);
    CWinFileIO file(&install.settings());
    // The top bit of the same byte selects text mode: 0 and 129 both run wordsOnly, 129 through
    // "rt", and the same checks have to hold.
    FUZZ_CHECK(file.open(path.c_str(), data[0] & 0x80 ? "rt" : "rb") == 0);
    if (mode == 0)
        wordsOnly(file, content);
    else if (mode == 1)
        numbersOnly(file, content);
    else
        mixed(file, program);
    FUZZ_CHECK(file.close() == 0);
    install.checkOutsideUntouched();
    return 0;
}
