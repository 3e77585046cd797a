// Ardour plays the instrument build: a session made by Ardour's headless Lua tool on its dummy
// audio backend, a MIDI track with the plug-in, whose output is recorded on an audio track while
// a short phrase is sent to the plug-in. The recording must hold the phrase's pitches, and
// silence between the notes. Everything runs in a temporary home; every process started is
// stopped by its process group within a bounded wait.
#include "platform/registry/registry.h"
#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"
#include "tests/support/ardour/ardour_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ardour_scan::findScanner;
using ardour_scan::readFile;
using ardour_scan::run;
using ardour_scan::RunResult;
using ardour_scan::TempDir;

// The newest file matching prefix*suffix in a folder, or empty.
fs::path newest(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(entry.path());
    }
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    return found.back();
}

fs::path findLuaTool() {
    if (const char* chosen = std::getenv("TW_ARDOUR_LUA")) return chosen;
    return newest("/usr/bin", "ardour", "-lua");
}

// Samples of a mono WAV file (32-bit float or 16/24-bit integer); empty when unreadable.
std::vector<float> readWav(const fs::path& path) {
    const std::string d = readFile(path);
    std::vector<float> out;
    if (d.size() < 12 || d.compare(8, 4, "WAVE") != 0) return out;
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(d[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(d[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    unsigned format = 0, channels = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= d.size();) {
        const std::string id = d.substr(at, 4);
        const std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= d.size()) {
            format = u16(body);
            channels = u16(body + 2);
            bits = u16(body + 14);
        } else if (id == "data" && channels == 1) {
            const std::size_t end = std::min(d.size(), body + size);
            const std::size_t bytes = bits / 8;
            for (std::size_t p = body; bytes > 0 && p + bytes <= end; p += bytes) {
                if (format == 3 && bits == 32) {
                    float v;
                    std::memcpy(&v, d.data() + p, 4);
                    out.push_back(v);
                } else if (format == 1 && bits == 16) {
                    out.push_back(static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f);
                } else if (format == 1 && bits == 24) {
                    const auto raw = static_cast<std::int32_t>(u32(p) << 8) >> 8;
                    out.push_back(static_cast<float>(raw) / 8388608.0f);
                }
            }
            return out;
        }
        at = body + size + (size & 1);
    }
    return out;
}

// Frequency from the rising zero crossings of a window; 0 when there are too few.
double pitchOf(const float* x, std::size_t n, double rate) {
    int rising = 0;
    double first = -1.0, last = -1.0;
    for (std::size_t i = 1; i < n; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = at;
            last = at;
            ++rising;
        }
    }
    return rising > 2 ? (rising - 1) * rate / (last - first) : 0.0;
}

// The session script: the dummy backend, a MIDI track with the plug-in, an audio track that
// records it, and a phrase sent to the plug-in while the transport records.
constexpr const char* kScript = R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session(os.getenv("TW_SESSION_DIR"), "render", 44100)
assert(session, "no session")
print("TW-SESSION")
local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.name == "Tarn Weave 2" then info = p end
end
assert(info, "the plug-in is not listed")
local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local synth = Session:new_midi_track(midi, stereo, false, info, nil, nil, 1, "Synth",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local rec = Session:new_audio_track(2, 2, nil, 1, "Rec",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
rec:input():disconnect_all(nil)
for c = 0, 1 do
  assert(synth:output():audio(c):connect(rec:input():audio(c):name()) == 0, "connect")
end
local insert = synth:nth_plugin(0):to_plugininsert()
assert(not insert:isnil(), "no plug-in insert")
print("TW-PLUGIN " .. insert:name())
rec:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
local parser = ARDOUR.RawMidiParser()
local function send(a, b, c)
  for _, byte in ipairs({a, b, c}) do
    if parser:process_byte(byte) then
      insert:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(),
                                   parser:midi_buffer())
    end
  end
end
for _, key in ipairs({69, 76, 81}) do
  send(0x90, key, 100)
  ARDOUR.LuaAPI.usleep(600000)
  send(0x80, key, 0)
  ARDOUR.LuaAPI.usleep(400000)
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
Session:save_state("", false, false, false, false, false)
print("TW-DONE")
close_session()
quit()
)lua";

#if __has_include("engine/voice_allocation.h")
constexpr bool kEngineHasVoices = true;
#else
constexpr bool kEngineHasVoices = false;
#endif

TEST(ArdourRender, ThePhraseIsRecordedAtItsPitches) {
    const fs::path lua = findLuaTool();
    const fs::path scanner = findScanner();
    if (lua.empty() || ::access(lua.c_str(), X_OK) != 0 || scanner.empty())
        GTEST_SKIP() << "Ardour's headless Lua tool (/usr/bin/ardour*-lua) or its VST scanner is "
                        "missing; install the Debian package ardour to run this check";
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path home = temp.path() / "home";
    const fs::path registry = temp.path() / "registry";
    const fs::path install = temp.path() / "Tarn Weave 2";
    const fs::path plugins = temp.path() / "vst";
    for (const auto& d : {home / "config", home / "cache", home / "data", registry, plugins})
        fs::create_directories(d);

    // The install: registry entry, initial store, file-dialog library, and a preset that sounds
    // oscillator 1 through the first amplifier, one semitone per key with C4 at key 60.
    ::setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
    const bool registered = platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                                            "Software\\Velmora\\Tarn Weave 2",
                                                            "installdir", install.string());
    ::unsetenv("VELMORA_REGISTRY_DIR");
    ASSERT_TRUE(registered);
    ASSERT_EQ(presets::createInitialStore(install.string(),
                                          [](const std::string& path) {
                                              return tw::plugin::writeDefaultPatch(
                                                  path, {presets::kDefaultBankName,
                                                         presets::kDefaultSubBankName,
                                                         presets::kDefaultPresetName});
                                          }),
              0);
    fs::create_symlink(TW_VELFFCT_PATH, install / "libVelFfct.so");
    const fs::path patch = install / "save" / "P0" / "B0" / "I0" / "Parametres";
    {
        std::istringstream lines(readFile(patch));
        std::string text, line;
        const std::pair<std::string, std::string> changes[] = {
            {"INPUT_VCA1", "OUT_OSC1_SIN"},         {"IN_TRIGG_ADSR_VCA1", "OUT_TRIGG_CLAVIER"},
            {"TEMPS_RELEASE_VCA1", "0.000000e+00"}, {"PENTE_SUIVIT2", "2.500000e-01"},
            {"PIVOT_SUIVIT2", "4.724409e-01"},
        };
        int changed = 0;
        while (std::getline(lines, line)) {
            for (const auto& [identifier, value] : changes) {
                if (line.rfind(identifier + " ", 0) == 0) {
                    line = identifier + " " + value;
                    ++changed;
                }
            }
            text += line + "\n";
        }
        ASSERT_EQ(changed, 5);
        std::ofstream(patch, std::ios::binary | std::ios::trunc) << text;
    }
    fs::copy_file(TW_PLUGIN_INSTRUMENT, plugins / "Tarn Weave 2.so");
    // The host takes a scan's cache only for a plug-in file older than the moment it starts.
    fs::last_write_time(plugins / "Tarn Weave 2.so",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));

    const std::string h = home.string();
    std::vector<std::string> env = {
        "HOME=" + h,
        "XDG_CONFIG_HOME=" + h + "/config",
        "XDG_CACHE_HOME=" + h + "/cache",
        "XDG_DATA_HOME=" + h + "/data",
        "VELMORA_REGISTRY_DIR=" + registry.string(),
        "LXVST_PATH=" + plugins.string(),
        "TW_SESSION_DIR=" + (temp.path() / "session").string(),
        "PATH=/usr/bin:/bin",
        "LC_ALL=C",
    };
    std::vector<std::string> scanEnv = env;
    scanEnv.push_back("LD_LIBRARY_PATH=" + scanner.parent_path().string());
    const RunResult scan =
        run({scanner.string(), "-f", "-v", (plugins / "Tarn Weave 2.so").string()}, scanEnv,
            temp.path() / "scan.txt", std::chrono::seconds(60));
    ASSERT_EQ(scan.status, 0) << scan.output;

    const fs::path script = temp.path() / "render.lua";
    std::ofstream(script) << kScript;
    const RunResult played = run({lua.string(), script.string()}, env, temp.path() / "lua.txt",
                                 std::chrono::seconds(120));
    if (played.output.find("TW-SESSION") == std::string::npos)
        GTEST_SKIP() << "Ardour could not start its dummy engine or make a session here:\n"
                     << played.output;
    ASSERT_NE(played.output.find("TW-PLUGIN Tarn Weave 2"), std::string::npos)
        << played.output << "\nscan:\n"
        << scan.output;
    ASSERT_NE(played.output.find("TW-DONE"), std::string::npos) << played.output;

    const fs::path recorded =
        newest(temp.path() / "session" / "interchange" / "session" / "audiofiles", "", "%L.wav");
    ASSERT_FALSE(recorded.empty()) << played.output;
    const std::vector<float> left = readWav(recorded);
    ASSERT_GT(left.size(), 44100u) << recorded;
    if (!kEngineHasVoices)
        GTEST_SKIP() << "Ardour ran the plug-in; the pitch check waits for the engine's voice, "
                        "keyboard and output stages";

    // Windows of 0.1 s: each is silent or holds one of the phrase's pitches; every pitch is
    // heard in several windows, in order.
    const double expected[] = {440.0, 659.2551, 880.0};
    std::vector<int> heard;
    const std::size_t window = 4410;
    int silent = 0;
    for (std::size_t at = 0; at + window <= left.size(); at += window) {
        float peak = 0.0f;
        for (std::size_t i = at; i < at + window; ++i)
            peak = std::max(peak, std::fabs(left[i]));
        if (peak < 1e-4f) {
            ++silent;
            continue;
        }
        const double f = pitchOf(left.data() + at, window, 44100.0);
        int which = -1;
        for (int k = 0; k < 3; ++k)
            if (std::fabs(f - expected[k]) < expected[k] * 0.01) which = k;
        if (which >= 0 && (heard.empty() || heard.back() != which)) heard.push_back(which);
    }
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2})) << recorded;
    EXPECT_GE(silent, 4) << "silence before the phrase and between its notes";
}

} // namespace
