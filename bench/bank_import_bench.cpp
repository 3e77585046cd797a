// Importing a bank file of 1000 presets (10 sub-banks of 100, each preset a full patch of 800
// parameters, about 34 MB) into a throw-away install: from the open file to the bank in the
// store and the tree, as the toolbar's import runs it on the UI thread. The imported bank is
// deleted again outside the timing, so every round meets the same store.
#include "platform/registry/registry.h"
#include "presets/bank_transfer.h"
#include "presets/chunk_io.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds one temporary install with a generated bank file, then times the import of that file over
// and over. install() writes the folder, the registry entry and the file on its first call and
// hands out the same object afterwards, so reruns of the benchmark reuse them. The timed loop
// opens the file and passes it to importBankFile; the name in the BANK chunk is the one used later
// to find and delete the bank.
constexpr int kSubBanks = 10;
constexpr int kPresetsPerSubBank = 100;
constexpr int kParameters = 800;

struct Install {
    // The error_code overload reports a failed removal instead of throwing, as an exception must
    // not leave a destructor.
    ~Install() {
        std::error_code ec;
        if (!base.empty()) fs::remove_all(base, ec);
    }
    fs::path base;
    fs::path bankFile;
    PresetLibrarySettings settings{"TarnWeave2", "TARN"};
};

// Writes one chunk: tag, big-endian length, data.
void put(std::FILE* f, const char* tag, const std::string& data) {
    // High byte first: 300 bytes give 0x01, 0x2C. Two bytes limit the data of a chunk to 65535
    // bytes.
    const unsigned char length[2] = {static_cast<unsigned char>(data.size() >> 8),
                                     static_cast<unsigned char>(data.size() & 0xFF)};
    std::fwrite(tag, 1, 4, f);
    std::fwrite(length, 1, 2, f);
    std::fwrite(data.data(), 1, data.size(), f);
}

std::string count(int n) {
    // Pads to at least two digits without cutting longer numbers: 5 becomes "05", 800 stays "800".
    char text[16];
    std::snprintf(text, sizeof text, "%.2d", n);
    return text;
}

const Install& install() {
    static Install in = [] {
        Install i;
        char pattern[] = "/tmp/tw-bank-import-bench-XXXXXX";
        i.base = ::mkdtemp(pattern);
        const fs::path dir = i.base / "Tarn Weave 2";
        fs::create_directories(dir / "save");
        fs::create_directories(i.base / "registry");
        ::setenv("VELMORA_REGISTRY_DIR", (i.base / "registry").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        const char* key = "Software\\Velmora\\Tarn Weave 2";
        // Has to follow the setenv above, which points the registry at the temporary folder. The
        // same key goes to setInstallLookup below.
        platform::registry::writeString(platform::registry::Hive::LocalMachine, key, "installdir",
                                        dir.string());
        fs::create_symlink(TW_VELFFCT_PATH, dir / "libVelFfct.so");
        i.settings.setInstallLookup(key, "not installed");
        i.settings.setFileFilter(".twb", "Tarn Weave Preset File (*.twb)|*.twb||");

        i.bankFile = i.base / "big.twb";
        std::FILE* f = std::fopen(i.bankFile.c_str(), "wb");
        put(f, "TARN", "0000");
        put(f, "BANK", "Imported");
        put(f, "NBSB", count(kSubBanks));
        char value[32];
        for (int j = 0; j < kSubBanks; ++j) {
            put(f, "SBNK", "Group" + std::to_string(j));
            put(f, "NBPR", count(kPresetsPerSubBank));
            for (int k = 0; k < kPresetsPerSubBank; ++k) {
                put(f, "PRST", "Sound_" + std::to_string(j) + "_" + std::to_string(k));
                put(f, "NBPA", count(kParameters));
                for (int n = 0; n < kParameters; ++n) {
                    put(f, "PARA", "TEMPS_ATTAQUE_VCA" + std::to_string(n));
                    // The remainder is taken on integers before the division, so values run from 0
                    // to 0.999: n = 2, k = 5 gives 79, then 0.079, written as 7.900000e-02.
                    std::snprintf(value, sizeof value, "%e", (n * 37 + k) % 1000 / 1000.0);
                    put(f, "PARV", value);
                }
            }
        }
        std::fclose(f);
        return i;
    }();
    return in;
}

void BM_ImportBankOf1000Presets(benchmark::State& state) {
    const Install& in = install();
    PresetManager manager(&in.settings);
    for (auto _ : state) {
        CWinFileIO file(&in.settings);
        if (file.open(in.bankFile.c_str(), "rb") != kFileOk) {
            state.SkipWithError("the bank file did not open");
            break;
        }
        if (presets::importBankFile(manager, in.settings, &file) != kFileOk) {
            state.SkipWithError("the import failed");
            break;
        }
        // Closing by hand here keeps it off the clock; the file object itself is destroyed only
        // after timing resumes.
        state.PauseTiming();
        file.close();
        manager.deleteBank(manager.findBank("Imported"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportBankOf1000Presets)->Unit(benchmark::kMillisecond);

} // namespace
