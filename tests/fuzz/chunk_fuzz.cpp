// The chunk reader on arbitrary files: every chunk it returns is compared with an independent
// parse of the bytes, its count conversions with their definitions, and the chunk written back
// by the chunk writer must give the bytes it was read from.
#include "fuzz_install.h"
#include "presets/chunk_io.h"

#include <cstring>
#include <string>

namespace {

const char* const kTags[] = {"TARN", "BANK", "TYPE", "NBBK", "NBSB", "SBNK",
                             "NBPR", "PRST", "NBPA", "PARA", "PARV"};

void checkCount(const ChunkIO& chunk, std::string_view data) {
    bool digitsOnly = !data.empty();
    long long value = 0;
    for (const char c : data) {
        if (c < '0' || c > '9') {
            digitsOnly = false;
            break;
        }
        value = std::min<long long>(value * 10 + (c - '0'), 1LL << 40);
    }
    for (const int maximum : {0, 99, 65535}) {
        int out = -3;
        const int r = chunk.dataCount(&out, maximum);
        if (digitsOnly && value <= maximum) {
            FUZZ_CHECK(r == 0 && out == value);
        } else {
            FUZZ_CHECK(r == -5 && out == -3);
        }
    }
    int out = -3;
    FUZZ_CHECK(chunk.dataInt(&out) == 0);
    if (digitsOnly && value <= 0x7fffffff) FUZZ_CHECK(out == value);
}

// Chunk sequences written by the chunk writer: a bank's layout with parameters, a long name,
// the longest data, an empty chunk.
void writeSeeds(const fuzz::fs::path& folder) {
    fuzz::MemoryFile bank;
    ChunkIO c;
    c.attach(&bank);
    c.put("TARN", "0000", 4);
    c.put("BANK", "Pads", 4);
    c.putCount("NBSB", 1);
    c.put("SBNK", "Warm", 4);
    c.putCount("NBPR", 123);
    c.put("PRST", "Lead", 4);
    c.putCount("NBPA", 2);
    c.put("PARA", "cutoff", 6);
    c.put("PARV", "0.5", 3);
    c.put("PARA", "", 0);
    fuzz::writeSeed(folder, "bank", bank.bytes());
    fuzz::MemoryFile longest;
    c.attach(&longest);
    const std::string data(ChunkIO::kMaxData, 'a');
    c.put("PRST", data.data(), ChunkIO::kMaxData);
    c.putCount("NBBK", 65535);
    fuzz::writeSeed(folder, "longest", longest.bytes());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string path = install.writeFile("chunk-input", input);
    CWinFileIO file(&install.settings());
    FUZZ_CHECK(file.open(path.c_str(), "rb") == 0);
    ChunkIO chunk;
    FUZZ_CHECK(chunk.attach(&file) == 0);
    std::size_t pos = 0;
    for (int n = 0;; ++n) {
        // Expect the chunk's own tag every other time, else one of the system's tags.
        const char* expected = kTags[n % std::size(kTags)];
        char own[5] = {};
        if (n % 2 == 0 && size - pos >= 4) {
            std::memcpy(own, data + pos, 4);
            expected = own;
        }
        const int r = chunk.readChunk(expected);
        const std::size_t left = size - pos;
        if (left < 6) {
            FUZZ_CHECK(r == -2);
            break;
        }
        const int length = data[pos + 4] * 256 + data[pos + 5];
        if (length > ChunkIO::kMaxData) {
            FUZZ_CHECK(r == -6);
            break;
        }
        if (left < 6u + length) {
            FUZZ_CHECK(r == -2);
            break;
        }
        FUZZ_CHECK(r == 0);
        FUZZ_CHECK(chunk.tagMatched() == (std::strncmp(input.data() + pos, expected, 4) == 0));
        FUZZ_CHECK(chunk.length() == length);
        const std::string_view bytes = input.substr(pos + 6, length);
        FUZZ_CHECK(std::memcmp(chunk.data(), bytes.data(), bytes.size()) == 0);
        FUZZ_CHECK(chunk.data()[length] == '\0');
        char text[ChunkIO::kMaxData + 1];
        FUZZ_CHECK(chunk.dataText(text) == 0);
        FUZZ_CHECK(std::memcmp(text, bytes.data(), bytes.size()) == 0 && text[length] == '\0');
        checkCount(chunk, bytes);

        // Written back, the chunk is the bytes it came from.
        fuzz::MemoryFile sink;
        ChunkIO writer;
        FUZZ_CHECK(writer.attach(&sink) == 0);
        char tag[5] = {};
        std::memcpy(tag, data + pos, 4);
        if (std::memchr(tag, '\0', 4) == nullptr) {
            FUZZ_CHECK(writer.put(tag, bytes.data(), length) == 0);
            FUZZ_CHECK(sink.bytes() == input.substr(pos, 6 + length));
        }
        pos += 6 + length;
    }
    chunk.detach();
    FUZZ_CHECK(file.close() == 0);
    install.checkOutsideUntouched();
    return 0;
}
