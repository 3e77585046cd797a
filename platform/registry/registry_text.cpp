/*
 * Looks up and changes single values in the text of a registry file, without touching the file
 * system. find and edit both split the text into line views, locate the section with findSection
 * and parse its lines with parseValueLine, so they agree on which line holds a value. Lines that
 * do not parse are skipped by find and copied through by edit. formatLine writes the form that
 * parseValueLine reads back. The views point into the caller's text, which has to stay alive
 * during the call.
 */
#include "platform/registry/registry_text.h"

#include <charconv>
#include <deque>
#include <vector>

namespace platform::registry::text {
namespace {

// Folds ASCII letters alone, so comparison does not depend on the locale, and the bytes of
// non-ASCII characters have to match exactly.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> splitLines(std::string_view file) {
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        const auto end = file.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(file);
            break;
        }
        lines.push_back(file.substr(0, end));
        file.remove_prefix(end + 1);
    }
    return lines;
}

// The section name of a header line "[name]", or nothing.
std::optional<std::string_view> headerName(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const auto close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// Reads a quoted, escaped string starting at s[pos] == '"'; advances pos past the closing quote.
std::optional<std::string> readQuoted(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\') {
            if (++pos >= s.size()) return std::nullopt;
            // The character after a backslash is taken literally unless it is n or r, so an
            // escaped backslash or quote gives just that character and does not end the string.
            c = s[pos];
            if (c == 'n')
                c = '\n';
            else if (c == 'r')
                c = '\r';
        }
        out += c;
    }
    return std::nullopt;
}

struct ValueLine {
    std::string name;
    Value value;
};

std::optional<ValueLine> parseValueLine(std::string_view line) {
    line = trim(line);
    ValueLine out;
    std::size_t pos = 0;
    if (!line.empty() && line.front() == '@') {
        pos = 1;
    } else {
        auto name = readQuoted(line, pos);
        if (!name) return std::nullopt;
        out.name = std::move(*name);
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    const std::string_view rest = line.substr(pos);
    constexpr std::string_view kDword = "dword:";
    if (rest.size() > kDword.size() && equalNoCase(rest.substr(0, kDword.size()), kDword)) {
        const std::string_view digits = rest.substr(kDword.size());
        std::uint32_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
        // from_chars stops at the first non-hex character and reports overflow, so trailing text
        // or too large a number rejects the line. The length limit also refuses padded forms: the
        // nine digits 000000001 parse to 1 but are turned down.
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.size() > 8)
            return std::nullopt;
        out.value = v;
        return out;
    }
    std::size_t vpos = pos;
    auto str = readQuoted(line, vpos);
    // Text after the closing quote makes the whole line count as unparsed, and edit then keeps it
    // as it stands.
    if (!str || vpos != line.size()) return std::nullopt;
    out.value = std::move(*str);
    return out;
}

// Line breaks are escaped because a value has to stay on one line; a raw newline would split it at
// the next read.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\' || c == '"')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    out += '"';
    return out;
}

std::string formatLine(std::string_view name, const Value& value) {
    std::string out = name.empty() ? std::string("@") : quote(name);
    out += '=';
    if (const auto* s = std::get_if<std::string>(&value)) {
        out += quote(*s);
    } else {
        char hex[8];
        const auto v = std::get<std::uint32_t>(value);
        // Takes four bits at a time from the top: 255 gives six zeros, then f at shifts 4 and 0,
        // so "000000ff".
        for (int i = 0; i < 8; ++i)
            hex[i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 0xF];
        out += "dword:";
        out.append(hex, 8);
    }
    return out;
}

// Lines [begin, end) of the first section with that name; begin is the header's index.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionRange> findSection(const std::vector<std::string_view>& lines,
                                        std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = headerName(lines[i]);
        if (!name || !equalNoCase(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !headerName(lines[end]))
            ++end;
        // The first match wins; a later section of the same name is not searched by find or edit.
        return SectionRange{i, end};
    }
    return std::nullopt;
}

} // namespace

std::optional<Value> find(std::string_view file, std::string_view section, std::string_view name) {
    const auto lines = splitLines(file);
    const auto range = findSection(lines, section);
    if (!range) return std::nullopt;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        auto parsed = parseValueLine(lines[i]);
        if (parsed && equalNoCase(parsed->name, name)) return std::move(parsed->value);
    }
    return std::nullopt;
}

std::string edit(std::string_view file, std::string_view section, std::string_view name,
                 const std::optional<Value>& value) {
    auto lines = splitLines(file);
    std::deque<std::string> owned; // inserted lines; a deque keeps them in place while viewed
    const auto range = findSection(lines, section);
    if (range) {
        bool done = false;
        for (std::size_t i = range->header + 1; i < range->end; ++i) {
            const auto parsed = parseValueLine(lines[i]);
            if (!parsed || !equalNoCase(parsed->name, name)) continue;
            if (value && !done) {
                owned.push_back(formatLine(name, *value));
                lines[i] = owned.back();
            } else {
                // Reached for a deletion and for repeats after the first match. A repeat left
                // behind by a deletion would become the value that find returns.
                lines[i] = std::string_view(); // null data: removed when joined below
            }
            done = true;
        }
        if (!done && value) {
            std::size_t at = range->end;
            // Steps back over blank lines so the new value joins the section's block and the gap
            // before the next header stays. With the header at 0, a value at 1, a blank at 2 and
            // the next header at 3, the new line goes in at 2.
            while (at > range->header + 1 && trim(lines[at - 1]).empty())
                --at;
            owned.push_back(formatLine(name, *value));
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), owned.back());
        }
    } else if (value) {
        // The empty literal has non-null data, so this separator survives the join below, unlike a
        // removed line.
        if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back(std::string_view(""));
        std::string header = "[";
        header.append(section);
        header += ']';
        owned.push_back(std::move(header));
        lines.push_back(owned.back());
        owned.push_back(formatLine(name, *value));
        lines.push_back(owned.back());
    }

    std::string out;
    for (const auto line : lines) {
        if (line.data() == nullptr) continue; // a removed value line
        out += line;
        // Each kept line gets a newline, so text whose last line lacked one comes back changed
        // even when no value was.
        out += '\n';
    }
    return out;
}

} // namespace platform::registry::text
