// A throw-away install for the plug-in's tests: a registry store redirected to a temporary
// folder that names the install directory, the file-dialog library linked into it, and the
// initial preset store written as the install step writes it. Plus a recording host callback
// for instances created in the test process, and a tap that records engine messages and
// editor notices.
#pragma once

#include "platform/registry/registry.h"
#include "plugin/default_patch.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/weaver.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"
#include "tests/plugin/test_install.h"
#include "tests/support/vsthost/midi_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace weaver_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the host callback of in-process instances answers and records.
struct HostRecord {
    VstIntPtr version = 2400;
    std::string vendor = "Test Host Maker";
    std::string product = "Test Host";
    struct Call {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        float opt;
    };
    std::vector<Call> calls;
    int count(VstInt32 opcode) const {
        int n = 0;
        for (const auto& c : calls)
            n += c.opcode == opcode;
        return n;
    }
};

// The index of a parameter by its identifier (a test fails on an unknown one).
inline tw::plugin::ParameterIndex parameter(const char* identifier) {
    tw::plugin::ParameterIndex index = -1;
    tw::plugin::findParameter(identifier, index);
    EXPECT_GE(index, 0) << identifier;
    return index;
}

using tw::test::EventBlock;
using tw::test::midiEvent;

// A block of MIDI events through processEvents, each at its frame; the plug-in's answer.
inline VstIntPtr sendEvents(CWeaver& w, std::vector<VstMidiEvent> list) {
    EventBlock block(std::move(list));
    return w.processEvents(block.get());
}

// One MIDI message through processEvents, at frame 0.
inline void sendMidi(CWeaver& w, int status, int d1, int d2) {
    sendEvents(w, {midiEvent(status, d1, d2)});
}

inline HostRecord& host() {
    static HostRecord record;
    return record;
}

inline VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt) {
    // Hosts call back from several threads.
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    HostRecord& h = host();
    h.calls.push_back({opcode, index, value, opt});
    switch (opcode) {
    case audioMasterVersion:
        return h.version;
    case audioMasterGetVendorString:
        std::strcpy(static_cast<char*>(ptr), h.vendor.c_str());
        return 1;
    case audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), h.product.c_str());
        return 1;
    default:
        return 0;
    }
}

// Records what an instance sends to its engine and tells its editor.
class RecordingTap final : public tw::plugin::WeaverTap {
public:
    struct Message {
        engine::EngineMessage message;
        int code;
    };
    struct Notice {
        std::int32_t index;
        float value;
    };
    void engineMessage(const engine::EngineMessage& m, int code) noexcept override {
        std::lock_guard guard(mutex);
        messages.push_back({m, code});
    }
    void editorNotice(std::int32_t index, float value) noexcept override {
        std::lock_guard guard(mutex);
        notices.push_back({index, value});
    }
    void clear() {
        messages.clear();
        notices.clear();
    }
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const auto& m : messages)
            out.push_back(m.code);
        return out;
    }
    std::mutex mutex;
    std::vector<Message> messages;
    std::vector<Notice> notices;
};

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tw-plugin-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        install = base / "Tarn Weave 2";
        fs::create_directories(base / "registry");
        ::setenv("VELMORA_REGISTRY_DIR", (base / "registry").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ASSERT_EQ(makeTestInstall(install, TW_VELFFCT_PATH), "");
        host() = HostRecord{};
    }
    void TearDown() override {
        ::unsetenv("VELMORA_REGISTRY_DIR");
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    fs::path patchFile(int bank = 0, int subBank = 0, int preset = 0) const {
        return install / "save" / ("P" + std::to_string(bank)) / ("B" + std::to_string(subBank)) /
               ("I" + std::to_string(preset)) / "Parametres";
    }
    fs::path controlMidi() const { return install / "save" / "controlMidi"; }

    // An instance made in this process, through the library's factory, and resumed as a host
    // does before it processes.
    std::unique_ptr<CWeaver>
    make(const tw::plugin::PluginIdentity& identity = tw::plugin::kInstrumentIdentity) {
        AudioEffect* effect = tw::plugin::createWeaver(&hostCallback, identity);
        if (effect != nullptr) effect->resume();
        return std::unique_ptr<CWeaver>(static_cast<CWeaver*>(effect));
    }

    fs::path base;
    fs::path install;
};

} // namespace weaver_test
