/*
 * Tells UTF-8 characters from stray bytes and writes code points as UTF-8. Display conversion and
 * the caret steps all rest on the strict check in utf8SequenceAt, and each takes a byte it refuses
 * as one character. So the caret steps over just what is drawn. Nothing here keeps state between
 * calls.
 */
#include "platform/gui/utf8.h"

namespace tw::gui {
namespace {

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

std::size_t utf8SequenceAt(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    char32_t value = 0;
    // C0 and C1 could only start overlong forms of codes below 0x80, so two-byte starts begin at
    // C2.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        if (!continuation(b)) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    // No overlong forms, no surrogates, nothing beyond the last code point.
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // E2 82 AC gives 0x20AC and passes with length 3; E0 81 81 gives 0x41, below 0x800, and is
    // refused.
    if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

std::string displayUtf8(const char* text, std::size_t limit) {
    std::size_t n = 0;
    // The limit is tested before the byte is read, so a text filling all limit bytes needs no
    // terminator.
    while (n < limit && text[n] != '\0')
        ++n;
    const std::string_view bytes(text, n);
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        if (const std::size_t length = utf8SequenceAt(bytes, i); length != 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            // The cast keeps a negative char from widening to a huge code point. A lone E9 becomes
            // C3 A9, so out may outgrow the reserve.
            appendUtf8(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        }
    }
    return out;
}

std::size_t nextCharacter(std::string_view text, std::size_t pos) {
    const std::size_t length = utf8SequenceAt(text, pos);
    return pos + (length != 0 ? length : 1);
}

// Only a sequence ending exactly at pos counts: for 61 E2 82 AC and pos 4, two back starts
// nothing, three back has length 3, so the result is 1. Failing that, one byte is a character.
std::size_t previousCharacter(std::string_view text, std::size_t pos) {
    // The start of the last character that ends at pos: at most four bytes back.
    for (std::size_t back = 2; back <= 4 && back <= pos; ++back)
        if (utf8SequenceAt(text, pos - back) == back) return pos - back;
    return pos - 1;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace tw::gui
