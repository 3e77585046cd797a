// The standalone document (".twc"): one instrument window saved as a sequence of text tokens and
// raw byte runs. An int is its decimal value and one space; a float is its "%g" text (6
// significant digits) and one space; a text or block is its length as an int, then exactly that
// many raw bytes with nothing after them.
//
//   version 1 | product | MIDI input ("none": every port) | channel 0..16 | octave -3..3 |
//   range enabled (0 off, -1 on) | lowest key | highest key | output name | input name |
//   form 0: 0, the chunk as a block | form 1: 1, count n, n floats, the 25-byte program name
//
// Reading is all or nothing: a number that does not parse, a setting out of its range, a length
// beyond the end of the bytes or beyond its limit makes the whole document damaged. Parameter
// values are limited to 0..1 as they are read (NaN gives 0, the infinities 0 and 1).
// Thread: any (pure).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standalone {

struct StandaloneDocument {
    static constexpr int kVersion = 1;
    static constexpr int kFormChunk = 0;
    static constexpr int kFormParameters = 1;
    static constexpr std::size_t kProgramNameBytes = 25;
    static constexpr std::size_t kMaxNameBytes = 255;

    std::string productName;
    std::string midiInputName = "none";
    int midiChannel = 0;
    int transpose = 0;
    int keyRangeEnabled = 0;
    int lowestKey = 0;
    int highestKey = 127;
    std::string outputName;
    std::string inputName;
    // kFormChunk, kFormParameters, or another form read from a file (no state restored).
    int form = kFormChunk;
    std::string chunk;
    std::vector<float> parameters;
    // kProgramNameBytes bytes: the name, its terminating zero and zeros after it.
    std::string programName = std::string(kProgramNameBytes, '\0');
};

void writeDocumentInt(std::string& out, int value);
void writeDocumentFloat(std::string& out, float value);
void writeDocumentString(std::string& out, std::string_view text);
void writeDocumentBlock(std::string& out, std::string_view bytes);

// Reads tokens from bytes held in memory; after the first failure every read fails.
class DocumentReader {
public:
    explicit DocumentReader(std::string_view bytes) : bytes_(bytes) {}
    // An int and the one space after it.
    std::optional<int> readDocumentInt();
    // A number limited to 0..1 (the parameter values are all the floats a document holds).
    std::optional<float> readDocumentFloat();
    // A length (at most `limit`), one separator, then that many bytes.
    std::optional<std::string> readDocumentString(std::size_t limit);
    // n raw bytes.
    std::optional<std::string> readDocumentBlock(std::size_t n);
    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    std::optional<std::string_view> token();
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

std::string writeDocument(const StandaloneDocument& document);
// The document, or nothing when the bytes are damaged.
std::optional<StandaloneDocument> readDocument(std::string_view bytes);

} // namespace standalone
