// Standalone documents (.twc) through the reader. A document the reader takes must write back
// to bytes that read as the same document, and a refused one must leave nothing behind.
#include "fuzz_install.h"
#include "standalone/standalone_document.h"

#include <string>

namespace {

// Writes one seed for each form of document, an opaque chunk and a parameter list, so that the
// fuzzer starts with both branches of the reader within reach.
void writeSeeds(const fuzz::fs::path& folder) {
    standalone::StandaloneDocument chunk;
    chunk.productName = "Tarn Weave 2";
    chunk.chunk = std::string(64, '\x01');
    fuzz::writeSeed(folder, "chunk", standalone::writeDocument(chunk));
    standalone::StandaloneDocument values;
    values.productName = "Tarn Weave 2";
    values.midiInputName = "Port 1";
    values.midiChannel = 3;
    values.transpose = -2;
    values.keyRangeEnabled = -1;
    values.lowestKey = 36;
    values.highestKey = 96;
    values.outputName = "Out 3";
    values.inputName = "In 1";
    values.form = standalone::StandaloneDocument::kFormParameters;
    values.parameters = {0.5f, 0.123457f, 1.0f, 0.0f, 1e-07f};
    // "Init" padded with 21 zero bytes to 25. The count constructor is needed because a plain
    // literal would stop at its first zero.
    values.programName = std::string("Init") + std::string(21, '\0');
    fuzz::writeSeed(folder, "parameters", standalone::writeDocument(values));
}

// Compares parameters by count only, since a value may lose digits when written: 0.1234567 comes
// back as 0.123457. The program name counts only in the parameter form.
bool same(const standalone::StandaloneDocument& a, const standalone::StandaloneDocument& b) {
    return a.productName == b.productName && a.midiInputName == b.midiInputName &&
           a.midiChannel == b.midiChannel && a.transpose == b.transpose &&
           a.keyRangeEnabled == b.keyRangeEnabled && a.lowestKey == b.lowestKey &&
           a.highestKey == b.highestKey && a.outputName == b.outputName &&
           a.inputName == b.inputName && a.form == b.form && a.chunk == b.chunk &&
           a.parameters.size() == b.parameters.size() &&
           (a.form != standalone::StandaloneDocument::kFormParameters ||
            a.programName == b.programName);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto document = standalone::readDocument(bytes);
    // A refused input ends the run here; the checks below apply only to documents the reader took.
    if (!document) return 0;
    FUZZ_CHECK(document->midiChannel >= 0 && document->midiChannel <= 16);
    FUZZ_CHECK(document->transpose >= -3 && document->transpose <= 3);
    // Each key is checked on its own, so a lowest key above the highest one passes.
    FUZZ_CHECK(document->lowestKey >= 0 && document->lowestKey <= 127);
    FUZZ_CHECK(document->highestKey >= 0 && document->highestKey <= 127);
    // Every chunk byte and every parameter must have cost at least one input byte, so a length
    // stated in the input cannot make the result larger than the input itself.
    FUZZ_CHECK(document->chunk.size() <= size && document->parameters.size() <= size);
    // Values go through their 6-digit text again, so only the second writing must repeat.
    const std::string written = standalone::writeDocument(*document);
    const auto again = standalone::readDocument(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same(*document, *again));
    // The first writing may round values, but values already rounded must give the same text
    // again, so the two writings have to match byte for byte.
    FUZZ_CHECK(standalone::writeDocument(*again) == written);
    return 0;
}
