// The document's byte layout: the default document byte for byte, both state forms read back,
// and damaged documents refused whole.
#include "standalone/standalone_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using standalone::readDocument;
using standalone::StandaloneDocument;
using standalone::writeDocument;

// A fixture whose reset fields keep the defaults of StandaloneDocument, so the expected bytes in
// the tests also pin those defaults.
StandaloneDocument defaultDocument() {
    StandaloneDocument d;
    d.productName = "Tarn Weave 2";
    // The pattern i * 7, cut to a byte, runs through all 256 values before it repeats, since 7 is
    // odd. The chunk therefore holds zeros, spaces and digits, and a reader that looked for a
    // delimiter instead of counting 3388 bytes would fail here.
    d.chunk = std::string(3388, '\0');
    for (std::size_t i = 0; i < d.chunk.size(); ++i)
        d.chunk[i] = static_cast<char>(i * 7);
    return d;
}

TEST(StandaloneDocumentTest, TheDefaultDocumentHasItsExactBytes) {
    const StandaloneDocument d = defaultDocument();
    const std::string bytes = writeDocument(d);
    // Numbers end in one space, but a name is its length, a space and its raw bytes with nothing
    // after them. So "24 none0" is the final 2 of the product name, then "4 none", then the
    // channel 0. After 127 come two empty names (0 0), the state form 0 and the chunk size.
    const std::string header = "1 12 Tarn Weave 24 none0 0 0 0 127 0 0 0 3388 ";
    // Must stop the test on a mismatch: substr(header.size()) below throws if the output is
    // shorter than the header.
    ASSERT_EQ(bytes.size(), header.size() + 3388);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    EXPECT_EQ(bytes.substr(header.size()), d.chunk);

    const auto back = readDocument(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->productName, "Tarn Weave 2");
    EXPECT_EQ(back->midiInputName, "none");
    EXPECT_EQ(back->highestKey, 127);
    EXPECT_TRUE(back->outputName.empty());
    EXPECT_EQ(back->chunk, d.chunk);
    EXPECT_EQ(writeDocument(*back), bytes);
}

TEST(StandaloneDocumentTest, TheParameterFormKeepsSixDigitsAndTheWholeProgramName) {
    StandaloneDocument d;
    d.productName = "A product with spaces";
    d.midiInputName = "Port 1";
    d.midiChannel = 16;
    d.transpose = -3;
    d.keyRangeEnabled = -1;
    d.lowestKey = 12;
    d.highestKey = 100;
    d.outputName = "Out 3";
    d.inputName = "In 1";
    d.form = StandaloneDocument::kFormParameters;
    d.parameters = {0.123456789f, 1.0f, 0.0f, 1e-7f};
    // 4 + 21 = 25 bytes. The zeros are appended by count because a literal would end at its first
    // zero.
    d.programName = std::string("Init") + std::string(21, '\0');
    const std::string bytes = writeDocument(d);
    // Values are written with six significant digits, so 0.123456789 becomes 0.123457; the leading
    // 4 is their count.
    EXPECT_NE(bytes.find("4 0.123457 1 0 1e-07 25 Init"), std::string::npos) << bytes;
    // "25 " takes 3 characters and the name 25 bytes, so this shows that the padding zeros are
    // written and nothing follows them.
    EXPECT_EQ(bytes.size(), bytes.find("25 Init") + 3 + 25);

    const auto back = readDocument(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->productName, d.productName);
    EXPECT_EQ(back->midiInputName, "Port 1");
    EXPECT_EQ(back->midiChannel, 16);
    EXPECT_EQ(back->transpose, -3);
    EXPECT_EQ(back->keyRangeEnabled, -1);
    EXPECT_EQ(back->lowestKey, 12);
    EXPECT_EQ(back->highestKey, 100);
    EXPECT_EQ(back->outputName, "Out 3");
    EXPECT_EQ(back->inputName, "In 1");
    ASSERT_EQ(back->parameters.size(), 4u);
    // Compared with the rounded value, as the digits after the sixth are lost in the file.
    EXPECT_FLOAT_EQ(back->parameters[0], 0.123457f);
    EXPECT_EQ(back->programName, d.programName);
}

TEST(StandaloneDocumentTest, ADamagedDocumentIsRefusedWhole) {
    const std::string good = writeDocument(defaultDocument());
    // Ends right behind the MIDI input name, so the text each case appends starts with the
    // channel, followed by octave, key range switch, lowest key and highest key.
    const std::string head = "1 12 Tarn Weave 24 none";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case should break one rule and leave the rest well formed, or it could be refused for
    // another reason. The 300-byte name, for example, is really present, so only the length limit
    // can refuse it, while "1 400 Tarn" runs out of bytes.
    const Case cases[] = {
        {"empty", ""},
        {"version only", "1 "},
        {"not a number", "x 12 Tarn Weave 24 none0 0 0 0 127 0 0 0 0 "},
        {"no space after a number", "1"},
        {"name beyond the end", "1 400 Tarn"},
        {"negative name length", "1 -4 abcd"},
        {"name beyond its limit", "1 300 " + std::string(300, 'a') + "4 none0 0 0 0 127 0 0 0 0 "},
        {"channel 17", head + "17 0 0 0 127 0 0 0 0 "},
        {"channel -1", head + "-1 0 0 0 127 0 0 0 0 "},
        {"octave 4", head + "0 4 0 0 127 0 0 0 0 "},
        {"octave -4", head + "0 -4 0 0 127 0 0 0 0 "},
        {"key 128", head + "0 0 0 0 128 0 0 0 0 "},
        {"key -1", head + "0 0 0 -1 127 0 0 0 0 "},
        {"number too big", head + "99999999999 0 0 0 127 0 0 0 0 "},
        {"chunk beyond the end", good.substr(0, good.size() - 1)},
        {"chunk size negative", head + "0 0 0 0 127 0 0 0 -5 "},
        {"no state form", head + "0 0 0 0 127 0 0 "},
        {"count beyond the file", head + "0 0 0 0 127 0 0 1 2000000000 0.5 "},
        {"value not a number", head + "0 0 0 0 127 0 0 1 1 abc 25 " + std::string(25, '\0')},
        {"value beyond a double", head + "0 0 0 0 127 0 0 1 1 1e400 25 " + std::string(25, '\0')},
        {"program name too long", head + "0 0 0 0 127 0 0 1 0 26 " + std::string(26, 'n')},
        {"program name missing", head + "0 0 0 0 127 0 0 1 1 0.5 "},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(readDocument(c.bytes)) << c.what;
}

TEST(StandaloneDocumentTest, ParameterValuesAreLimitedToTheirRangeAsTheyAreRead) {
    StandaloneDocument d = defaultDocument();
    d.form = StandaloneDocument::kFormParameters;
    const float inf = std::numeric_limits<float>::infinity();
    // The writer passes these on unlimited, as the text checked below shows; the limiting to 0..1
    // happens in readDocument.
    d.parameters = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 2.0f, 0.25f};
    const std::string bytes = writeDocument(d);
    EXPECT_NE(bytes.find("7 nan inf -inf 1e+30 -1e+30 2 0.25 "), std::string::npos) << bytes;
    const auto back = readDocument(bytes);
    ASSERT_TRUE(back);
    // NaN becomes 0. Exact comparison works because 0.25 survives the six digits, and a NaN left
    // in the result would never compare equal.
    EXPECT_EQ(back->parameters, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.25f}));
    const std::string head = "1 12 Tarn Weave 24 none0 0 0 0 127 0 0 1 2 ";
    // 1e39 is too large for a float but fits a double, so it is limited to 1; 1e400 in the damaged
    // cases overflows the double too and refuses the document.
    const auto spelled = readDocument(head + "-nan 1e39 25 " + std::string(25, '\0'));
    ASSERT_TRUE(spelled);
    EXPECT_EQ(spelled->parameters, (std::vector<float>{0.0f, 1.0f}));
}

TEST(StandaloneDocumentTest, AnUnknownStateFormRestoresNothingAndMoreValuesAreKept) {
    // Ends behind the two empty device names, so the appended text starts with the state form.
    const std::string head = "1 12 Tarn Weave 24 none0 0 0 0 127 0 0 ";
    const auto unknown = readDocument(head + "7 ");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->form, 7);
    EXPECT_TRUE(unknown->chunk.empty());
    EXPECT_TRUE(unknown->parameters.empty());

    // A short program name is padded with zeros; the last byte is always a terminator.
    const auto shortName = readDocument(head + "1 2 0.5 0.25 3 abc");
    ASSERT_TRUE(shortName);
    EXPECT_EQ(shortName->parameters.size(), 2u);
    // 3 + 22 = 25: the name is brought to its full size whatever length the file gives.
    EXPECT_EQ(shortName->programName, std::string("abc") + std::string(22, '\0'));
    const auto fullName = readDocument(head + "1 0 25 " + std::string(25, 'z'));
    ASSERT_TRUE(fullName);
    // The 25th z gives way to the terminator, so the size stays 25 and 24 characters remain.
    EXPECT_EQ(fullName->programName, std::string(24, 'z') + '\0');
}

} // namespace
