/*
 * Saves and restores one instrument's settings and state as a flat run of tokens and raw bytes.
 * Writing appends each field in a fixed order, and reading asks for the same fields in the same
 * order, since nothing in the bytes names them. The reader keeps a position and a failure flag
 * that stays set, so a run of reads can be checked by looking at the last one. A change of order
 * or type must be made on both sides together.
 */
#include "standalone/standalone_document.h"

#include <charconv>

namespace standalone {
namespace {

constexpr int kMaxChannel = 16;
constexpr int kMaxTranspose = 3;
constexpr int kMaxKey = 127;

bool within(int value, int lowest, int highest) {
    return value >= lowest && value <= highest;
}

} // namespace

// The longest int, -2147483648, takes 11 characters, so the 16 suffice. to_chars writes no
// terminating zero, hence the append up to the end pointer.
void writeDocumentInt(std::string& out, int value) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
    out += ' ';
}

// Six digits are not enough to give back every float exactly: 0.123456789 is written as 0.123457.
void writeDocumentFloat(std::string& out, float value) {
    // The "%g" form with 6 significant digits, whatever the locale.
    char text[48];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                   std::chars_format::general, 6)
                         .ptr;
    out.append(text, end);
    out += ' ';
}

void writeDocumentString(std::string& out, std::string_view text) {
    writeDocumentBlock(out, text);
}

// The length counts raw bytes, so the content may hold spaces or zeros without being escaped: "a
// b" becomes "3 a b", and the next token starts right behind it.
void writeDocumentBlock(std::string& out, std::string_view bytes) {
    writeDocumentInt(out, static_cast<int>(bytes.size()));
    out.append(bytes);
}

// The closing space is required even for the last token, and an empty token is a failure. The view
// points into the caller's bytes and copies nothing, so those bytes must outlive the reader.
std::optional<std::string_view> DocumentReader::token() {
    if (failed_) return std::nullopt;
    const auto space = bytes_.find(' ', pos_);
    if (space == std::string_view::npos || space == pos_) {
        failed_ = true;
        return std::nullopt;
    }
    const std::string_view text = bytes_.substr(pos_, space - pos_);
    pos_ = space + 1;
    return text;
}

std::optional<int> DocumentReader::readDocumentInt() {
    const auto text = token();
    if (!text) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Both tests are needed: the error code catches text without a number and values too large for
    // an int, the end pointer catches leftovers such as the "x" in "12x".
    if (error != std::errc() || end != text->data() + text->size()) {
        failed_ = true;
        return std::nullopt;
    }
    return value;
}

std::optional<float> DocumentReader::readDocumentFloat() {
    const auto text = token();
    if (!text) return std::nullopt;
    // Parsing as double lets a value such as 1e39, too large for a float, arrive here and be
    // limited to 1 instead of failing as out of range.
    double value = 0.0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        failed_ = true;
        return std::nullopt;
    }
    // Parameter values are 0..1: anything else (NaN, the infinities that "%g" writes, 1e30) is
    // limited here, where it enters, so no later step meets it.
    return value > 0.0 ? (value < 1.0 ? static_cast<float>(value) : 1.0f) : 0.0f;
}

std::optional<std::string> DocumentReader::readDocumentString(std::size_t limit) {
    const auto length = readDocumentInt();
    // The sign is tested before the cast, which would turn -1 into a huge size. The flag is set
    // here too because a length over the limit parsed without error.
    if (!length || *length < 0 || static_cast<std::size_t>(*length) > limit) {
        failed_ = true;
        return std::nullopt;
    }
    return readDocumentBlock(static_cast<std::size_t>(*length));
}

std::optional<std::string> DocumentReader::readDocumentBlock(std::size_t n) {
    // Comparing n with what remains, rather than adding it to the position, cannot overflow. A
    // block of 0 bytes succeeds and is empty.
    if (failed_ || n > remaining()) {
        failed_ = true;
        return std::nullopt;
    }
    std::string bytes(bytes_.substr(pos_, n));
    pos_ += n;
    return bytes;
}

std::string writeDocument(const StandaloneDocument& d) {
    std::string out;
    writeDocumentInt(out, StandaloneDocument::kVersion);
    writeDocumentString(out, d.productName);
    writeDocumentString(out, d.midiInputName);
    writeDocumentInt(out, d.midiChannel);
    writeDocumentInt(out, d.transpose);
    writeDocumentInt(out, d.keyRangeEnabled);
    writeDocumentInt(out, d.lowestKey);
    writeDocumentInt(out, d.highestKey);
    writeDocumentString(out, d.outputName);
    writeDocumentString(out, d.inputName);
    writeDocumentInt(out, d.form);
    // For any other form nothing follows the form number.
    if (d.form == StandaloneDocument::kFormChunk) {
        writeDocumentBlock(out, d.chunk);
    } else if (d.form == StandaloneDocument::kFormParameters) {
        writeDocumentInt(out, static_cast<int>(d.parameters.size()));
        for (float v : d.parameters)
            writeDocumentFloat(out, v);
        std::string name = d.programName;
        // A longer name is cut to the fixed length and a shorter one is filled with zeros, on a
        // copy, so the document stays unchanged.
        name.resize(StandaloneDocument::kProgramNameBytes, '\0');
        writeDocumentBlock(out, name);
    }
    return out;
}

std::optional<StandaloneDocument> readDocument(std::string_view bytes) {
    constexpr std::size_t kName = StandaloneDocument::kMaxNameBytes;
    DocumentReader in(bytes);
    StandaloneDocument d;
    // The version is written as 1 and not tested.
    if (!in.readDocumentInt()) return std::nullopt;
    auto product = in.readDocumentString(kName);
    auto midiInput = in.readDocumentString(kName);
    auto channel = in.readDocumentInt();
    auto transpose = in.readDocumentInt();
    auto rangeEnabled = in.readDocumentInt();
    auto lowest = in.readDocumentInt();
    auto highest = in.readDocumentInt();
    auto output = in.readDocumentString(kName);
    auto input = in.readDocumentString(kName);
    auto form = in.readDocumentInt();
    // Since failures stick, a form that was read proves that all the fields before it were read
    // too, so they can be dereferenced. This test must therefore come first. The range flag and
    // the form are accepted with any int.
    if (!form || !within(*channel, 0, kMaxChannel) ||
        !within(*transpose, -kMaxTranspose, kMaxTranspose) || !within(*lowest, 0, kMaxKey) ||
        !within(*highest, 0, kMaxKey))
        return std::nullopt;
    d.productName = std::move(*product);
    d.midiInputName = std::move(*midiInput);
    d.midiChannel = *channel;
    d.transpose = *transpose;
    d.keyRangeEnabled = *rangeEnabled;
    d.lowestKey = *lowest;
    d.highestKey = *highest;
    d.outputName = std::move(*output);
    d.inputName = std::move(*input);
    d.form = *form;
    if (d.form == StandaloneDocument::kFormChunk) {
        auto size = in.readDocumentInt();
        if (!size || *size < 0) return std::nullopt;
        auto chunk = in.readDocumentBlock(static_cast<std::size_t>(*size));
        if (!chunk) return std::nullopt;
        d.chunk = std::move(*chunk);
    } else if (d.form == StandaloneDocument::kFormParameters) {
        auto count = in.readDocumentInt();
        // Each value takes at least two bytes: no room is reserved for more than the file holds.
        if (!count || *count < 0 || static_cast<std::size_t>(*count) > in.remaining() / 2)
            return std::nullopt;
        d.parameters.reserve(static_cast<std::size_t>(*count));
        for (int i = 0; i < *count; ++i) {
            auto value = in.readDocumentFloat();
            if (!value) return std::nullopt;
            d.parameters.push_back(*value);
        }
        auto name = in.readDocumentString(StandaloneDocument::kProgramNameBytes);
        if (!name) return std::nullopt;
        d.programName = std::move(*name);
        // A stored name may be shorter than the fixed length: "Lead" grows from 4 to 25 bytes. The
        // last byte is then forced to zero, so the name can be used as a C string even if all 25
        // bytes were filled.
        d.programName.resize(StandaloneDocument::kProgramNameBytes, '\0');
        d.programName.back() = '\0';
    }
    return d;
}

} // namespace standalone
