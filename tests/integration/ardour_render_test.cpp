// Ardour plays the instrument build: a session made by Ardour's headless Lua tool on its dummy
// audio backend, a MIDI track with the plug-in, whose output is recorded on an audio track while
// a short phrase is sent to the plug-in. The recording must hold the phrase's pitches, and
// silence between the notes: once from a preset cabled for the test, once from three factory
// presets chosen by bank select and program change. And a MIDI region whose program changes share
// their ticks with notes, exported by Ardour's export tool: each note sounds where the offline
// render host plays it, as its preset. And clicks through the effect build beside their dry copy,
// exported: the host's compensation of the effect's reported delay lines them up to the frame.
// Everything runs in a temporary home; every process started is stopped by its process group
// within a bounded wait.
#include "platform/registry/registry.h"
#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/factory/factory_banks.h"
#include "presets/initial_store.h"
#include "tests/integration/octave_bands.h"
#include "tests/plugin/test_install.h"
#include "tests/support/ardour/ardour_scanner.h"
#include "tests/support/signal/signal_measure.h"
#include "tests/support/signal/wav_reader.h"
#include "tests/support/signal/wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ardour_scan::findScanner;
using ardour_scan::readFile;
using ardour_scan::run;
using ardour_scan::RunResult;
using ardour_scan::TempDir;
using test_signal::readWav;

// The newest file whose name holds part and ends with suffix in a folder, or empty.
fs::path newest(const fs::path& folder, const std::string& part, const std::string& suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(part) != std::string::npos && name.size() >= suffix.size() &&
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
local inserts = {insert}
-- SETUP
rec:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
local parser = ARDOUR.RawMidiParser()
local function sendBytes(bytes)
  for _, byte in ipairs(bytes) do
    if parser:process_byte(byte) then
      for _, i in ipairs(inserts) do
        i:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(),
                                parser:midi_buffer())
      end
    end
  end
end
local function send(a, b, c) sendBytes({a, b, c}) end
local function send2(a, b) sendBytes({a, b}) end
-- PHRASE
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

// A phrase played through the instrument build in Ardour, recorded: the install (registry
// entry, initial store that `prepare` may change, file-dialog library), the plug-in scanned, the
// session script run. Sets `left` to the recording, or `skip` when Ardour cannot run here.
class ArdourRender : public ::testing::Test {
protected:
    void play(const std::string& phrase, const std::function<void(const fs::path&)>& prepare,
              const std::string& setup = "") {
        const fs::path lua = findLuaTool();
        const fs::path scanner = findScanner();
        if (lua.empty() || ::access(lua.c_str(), X_OK) != 0 || scanner.empty()) {
            skip = "Ardour's headless Lua tool (/usr/bin/ardour*-lua) or its VST scanner is "
                   "missing; install the Debian package ardour to run this check";
            return;
        }
        ASSERT_FALSE(temp.path().empty());
        const fs::path home = temp.path() / "home";
        const fs::path registry = temp.path() / "registry";
        const fs::path install = temp.path() / "Tarn Weave 2";
        const fs::path plugins = temp.path() / "vst";
        for (const auto& d : {home / "config", home / "cache", home / "data", registry, plugins})
            fs::create_directories(d);

        ::setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
        const std::string problem = weaver_test::makeTestInstall(install, TW_VELFFCT_PATH);
        ::unsetenv("VELMORA_REGISTRY_DIR");
        ASSERT_EQ(problem, "");
        prepare(install);
        if (::testing::Test::HasFatalFailure()) return;
        fs::copy_file(TW_PLUGIN_INSTRUMENT, plugins / "Tarn Weave 2.so");
        fs::copy_file(TW_PLUGIN_EFFECT, plugins / "Tarn Weave 2 Efx.so");
        // The host takes a scan's cache only for a plug-in file older than the moment it starts.
        for (const char* file : {"Tarn Weave 2.so", "Tarn Weave 2 Efx.so"})
            fs::last_write_time(plugins / file,
                                fs::file_time_type::clock::now() - std::chrono::hours(1));

        const std::string h = home.string();
        env = {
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
        RunResult scan;
        for (const char* file : {"Tarn Weave 2.so", "Tarn Weave 2 Efx.so"}) {
            scan = run({scanner.string(), "-f", "-v", (plugins / file).string()}, scanEnv,
                       temp.path() / "scan.txt", std::chrono::seconds(60));
            ASSERT_EQ(scan.status, 0) << file << "\n" << scan.output;
        }

        std::string script = kScript;
        script.replace(script.find("-- SETUP"), std::string("-- SETUP").size(), setup);
        script.replace(script.find("-- PHRASE"), std::string("-- PHRASE").size(), phrase);
        const fs::path scriptFile = temp.path() / "render.lua";
        std::ofstream(scriptFile) << script;
        const RunResult played = run({lua.string(), scriptFile.string()}, env,
                                     temp.path() / "lua.txt", std::chrono::seconds(120));
        if (played.output.find("TW-SESSION") == std::string::npos) {
            skip =
                "Ardour could not start its dummy engine or make a session here:\n" + played.output;
            return;
        }
        ASSERT_NE(played.output.find("TW-PLUGIN Tarn Weave 2"), std::string::npos)
            << played.output << "\nscan:\n"
            << scan.output;
        ASSERT_NE(played.output.find("TW-DONE"), std::string::npos) << played.output;

        audioFiles = temp.path() / "session" / "interchange" / "session" / "audiofiles";
        recorded = newest(audioFiles, "Rec-", "%L.wav");
        ASSERT_FALSE(recorded.empty()) << played.output;
        left = readWav(recorded);
        ASSERT_GT(left.size(), 44100u) << recorded;
    }

    // The recording in windows of 0.1 s: the number of silent ones, and in order the notes
    // heard (index into `pitches`: the one that `hears` rates highest above 0), each counted
    // once per run of windows in which it is heard.
    std::vector<int> heardNotes(const std::vector<double>& pitches,
                                const std::function<double(const float*, double)>& hears,
                                int& silent) const {
        std::vector<int> heard;
        const std::size_t window = 4410;
        silent = 0;
        for (std::size_t at = 0; at + window <= left.size(); at += window) {
            float peak = 0.0f;
            for (std::size_t i = at; i < at + window; ++i)
                peak = std::max(peak, std::fabs(left[i]));
            if (peak < 1e-4f) {
                ++silent;
                continue;
            }
            int which = -1;
            double best = 0.0;
            for (std::size_t k = 0; k < pitches.size(); ++k) {
                const double rating = hears(left.data() + at, pitches[k]);
                if (rating > best) {
                    best = rating;
                    which = static_cast<int>(k);
                }
            }
            if (which >= 0 && (heard.empty() || heard.back() != which)) heard.push_back(which);
        }
        return heard;
    }

    // The session exported to `wav` as 32-bit float by Ardour's export tool. That tool now and
    // then dies in its own teardown (a heap check fails where its main thread frees the export's
    // configuration while the process thread still finishes the file): seen with no plug-in in
    // the session at all, 11 of 120 exports with six at once. An export that dies of a
    // signal is run again, up to five times in all; one that ends with a status stands.
    RunResult exportSession(const fs::path& wav) {
        RunResult exported;
        for (int attempt = 0; attempt < 5; ++attempt) {
            exported = run({exporter().string(), "-b", "float", "-o", wav.string(),
                            (temp.path() / "session").string(), "render"},
                           env, temp.path() / "export.txt", std::chrono::seconds(120));
            if (exported.signal == 0) break;
            std::cerr << "Ardour's export tool died of signal " << exported.signal
                      << "; exporting again\n";
        }
        return exported;
    }
    // Ardour's export tool (empty when it is missing), and the MIDI region the last play recorded.
    static fs::path exporter() { return newest("/usr/bin", "ardour", "-export"); }
    fs::path recordedRegion() const {
        return newest(temp.path() / "session" / "interchange" / "session" / "midifiles", "",
                      ".mid");
    }

    TempDir temp;
    std::string skip;
    std::vector<std::string> env; // the environment Ardour's tools run in
    fs::path audioFiles, recorded;
    std::vector<float> left;
};

// The store with the factory banks after the initial bank, as a fresh install has them.
void addFactoryBanks(const fs::path& install) {
    std::string error;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    ASSERT_FALSE(banks.empty()) << error;
    std::vector<std::string> added;
    ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, error), 0) << error;
}

// The bank select, sub-bank select and program change of a preset of the instrument's factory
// bank, for the session script.
std::string programChange(const char* subBank, const char* preset) {
    std::string error;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    EXPECT_FALSE(banks.empty()) << error;
    for (std::size_t j = 0; !banks.empty() && j < banks[0].subBanks.size(); ++j) {
        const auto& sub = banks[0].subBanks[j];
        for (std::size_t k = 0; sub.name == subBank && k < sub.presets.size(); ++k)
            if (sub.presets[k].name == preset)
                return "send(0xB0, 0, 2)\nsend(0xB0, 32, " + std::to_string(j + 1) +
                       ")\nsend2(0xC0, " + std::to_string(k) + ")\n";
    }
    ADD_FAILURE() << "no preset " << subBank << "/" << preset;
    return {};
}

TEST_F(ArdourRender, ThePhraseIsRecordedAtItsPitches) {
    // A preset that sounds oscillator 1 through the first amplifier, one semitone per key with
    // C4 at key 60.
    play(
        R"lua(
for _, key in ipairs({69, 76, 81}) do
  send(0x90, key, 100)
  ARDOUR.LuaAPI.usleep(600000)
  send(0x80, key, 0)
  ARDOUR.LuaAPI.usleep(400000)
end)lua",
        [](const fs::path& install) {
            const fs::path patch = install / "save" / "P0" / "B0" / "I0" / "Parametres";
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
        });
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (HasFatalFailure()) return;
    if (!kEngineHasVoices)
        GTEST_SKIP() << "Ardour ran the plug-in; the pitch check waits for the engine's voice, "
                        "keyboard and output stages";

    // Each window is silent or holds one of the phrase's pitches; every pitch is heard in
    // several windows, in order.
    int silent = 0;
    const auto heard = heardNotes(
        {440.0, 659.2551, 880.0},
        [](const float* x, double hz) {
            return std::fabs(pitchOf(x, 4410, 44100.0) - hz) < hz * 0.01 ? 1.0 : 0.0;
        },
        silent);
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2})) << recorded;
    EXPECT_GE(silent, 4) << "silence before the phrase and between its notes";
}

// The store with the factory banks after the initial bank (bank select 2 is the instrument's
// factory bank); the plug-in starts on the silent default preset. Each preset is chosen by bank
// select (controller 0: bank + 1), sub-bank select (controller 32: sub-bank + 1) and program
// change, then plays one note.
TEST_F(ArdourRender, ThreeFactoryPresetsChosenByProgramChangePlay) {
    struct Choice {
        const char* subBank;
        const char* preset;
        int key;
    };
    // Pitch classes of which none is a low harmonic of another, so that each note is told
    // apart in short windows; consecutive program numbers differ (a program change to the
    // number already selected loads nothing).
    const Choice choices[] = {
        {"Leads", "Sync_Lead", 69}, {"Bells", "Glockenspiel", 60}, {"Keys", "FM_Piano", 66}};
    std::string error;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    ASSERT_FALSE(banks.empty()) << error;
    ASSERT_EQ(banks[0].name, "Factory");
    std::string phrase;
    std::vector<double> pitches;
    for (const Choice& c : choices) {
        int j = -1, k = -1;
        for (std::size_t sj = 0; sj < banks[0].subBanks.size(); ++sj) {
            const auto& sub = banks[0].subBanks[sj];
            if (sub.name != c.subBank) continue;
            j = static_cast<int>(sj);
            for (std::size_t sk = 0; sk < sub.presets.size(); ++sk)
                if (sub.presets[sk].name == c.preset) k = static_cast<int>(sk);
        }
        ASSERT_GE(k, 0) << c.subBank << "/" << c.preset;
        const std::string key = std::to_string(c.key);
        phrase += "send(0xB0, 0, 2)\nsend(0xB0, 32, " + std::to_string(j + 1) + ")\nsend2(0xC0, " +
                  std::to_string(k) + ")\nARDOUR.LuaAPI.usleep(400000)\nsend(0x90, " + key +
                  ", 100)\nARDOUR.LuaAPI.usleep(800000)\nsend(0x80, " + key +
                  ", 0)\nARDOUR.LuaAPI.usleep(600000)\n";
        pitches.push_back(440.0 * std::pow(2.0, (c.key - 69) / 12.0));
    }
    play(phrase, [&](const fs::path& install) {
        std::vector<std::string> added;
        std::string why;
        ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, why), 0) << why;
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (HasFatalFailure()) return;

    // Each preset is heard at its note's pitch, in order, with silence around the notes (the
    // default preset the plug-in starts on is silent).
    int silent = 0;
    const auto heard = heardNotes(
        pitches,
        [](const float* x, double hz) {
            const double rating =
                test_signal::pitchProminence(std::vector<float>(x, x + 4410), hz, 44100.0);
            // The delay's echoes of a note linger, faintly, into the next preset's windows.
            return rating > 10.0 ? rating : 0.0;
        },
        silent);
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2})) << recorded;
    EXPECT_GE(silent, 4) << "silence before the phrase and between its notes";
}

// The effect build inserted after the instrument, with no preset chosen, passes the track
// through unchanged in level: two tracks play the same note from the same factory preset, one
// of them through "Tarn Weave 2 Efx"; both are recorded and their levels compared.
TEST_F(ArdourRender, TheEffectBuildInsertedWithNoPresetPassesTheTrackThrough) {
    const std::string setup = R"lua(
local synth2 = Session:new_midi_track(midi, stereo, false, info, nil, nil, 1, "Synth2",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local effect = ARDOUR.LuaAPI.new_plugin(Session, "Tarn Weave 2 Efx", ARDOUR.PluginType.LXVST, "")
assert(not effect:isnil(), "the effect build is not listed")
assert(synth2:add_processor_by_index(effect, 1, nil, true) == 0, "cannot insert the effect")
print("TW-EFFECT " .. effect:display_name())
local rec2 = Session:new_audio_track(2, 2, nil, 1, "Wet",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
rec2:input():disconnect_all(nil)
for c = 0, 1 do
  assert(synth2:output():audio(c):connect(rec2:input():audio(c):name()) == 0, "connect")
end
rec2:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
table.insert(inserts, synth2:nth_plugin(0):to_plugininsert())
)lua";
    const std::string phrase = programChange("Basses", "Sub_Bass") +
                               "ARDOUR.LuaAPI.usleep(400000)\nsend(0x90, 57, 100)\n"
                               "ARDOUR.LuaAPI.usleep(2000000)\nsend(0x80, 57, 0)\n"
                               "ARDOUR.LuaAPI.usleep(600000)\n";
    play(phrase, addFactoryBanks, setup);
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (HasFatalFailure()) return;
    const fs::path wetFile = newest(audioFiles, "Wet-", "%L.wav");
    ASSERT_FALSE(wetFile.empty());
    const std::vector<float> wet = readWav(wetFile);

    // The level of the loudest second of each recording (the held note).
    const auto loudest = [](const std::vector<float>& x) {
        double best = 0.0;
        for (std::size_t at = 0; at + 44100 <= x.size(); at += 4410) {
            double sum = 0.0;
            for (std::size_t i = at; i < at + 44100; ++i)
                sum += static_cast<double>(x[i]) * x[i];
            best = std::max(best, sum / 44100.0);
        }
        return 10.0 * std::log10(best + 1e-20);
    };
    const double dry = loudest(left), through = loudest(wet);
    EXPECT_GT(dry, -40.0) << recorded;
    EXPECT_NEAR(through, dry, 0.5) << wetFile;
}

// Clicks on two audio tracks, one of them through "Tarn Weave 2 Efx" with no preset chosen,
// exported by Ardour's export tool: with the delay the effect reports, the host's compensation
// lines the two up to the frame. The dry track feeds the master's left input only, the effect's
// track its right one; both regions are made by recording on the dummy backend, then their files
// are replaced by the same clicks written here.
TEST_F(ArdourRender, AClickThroughTheEffectBuildLinesUpWithItsDryCopyInAnExport) {
    const std::string setup = R"lua(
local master = Session:master_out()
local lanes = {}
for _, name in ipairs({"Dry", "Wet"}) do
  local t = Session:new_audio_track(1, 2, nil, 1, name,
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  t:output():disconnect_all(nil)
  table.insert(lanes, t)
end
local effect = ARDOUR.LuaAPI.new_plugin(Session, "Tarn Weave 2 Efx", ARDOUR.PluginType.LXVST, "")
assert(not effect:isnil(), "the effect build is not listed")
assert(lanes[2]:add_processor_by_index(effect, 0, nil, true) == 0, "cannot insert the effect")
print("TW-EFFECT " .. effect:display_name())
for c = 0, 1 do
  assert(lanes[c + 1]:output():audio(0):connect(master:input():audio(c):name()) == 0, "connect")
end
)lua";
    // Recorded, then the other tracks are disarmed and muted, so that the export holds the two.
    const std::string phrase = R"lua(
ARDOUR.LuaAPI.usleep(1500000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
for _, t in ipairs({synth, rec, lanes[1], lanes[2]}) do
  t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
end
for _, t in ipairs({synth, rec}) do
  t:mute_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
end
)lua";
    const auto freshInstall = [](const fs::path&) {};
    play(phrase, freshInstall, setup);
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (HasFatalFailure()) return;
    if (exporter().empty())
        GTEST_SKIP() << "ardour's export tool (/usr/bin/ardour*-export) is missing";

    // The clicks: single samples at frames that fall inside engine blocks and host blocks.
    constexpr int kRate = 44100;
    const std::vector<std::size_t> clicks = {22050 + 7, 44100 + 29, 55125 + 3};
    for (const char* track : {"Dry-", "Wet-"}) {
        const fs::path file = newest(audioFiles, track, ".wav");
        ASSERT_FALSE(file.empty()) << track;
        std::vector<float> x(readWav(file).size(), 0.0f);
        ASSERT_GT(x.size(), clicks.back() + 4410) << file;
        for (const std::size_t at : clicks)
            x[at] = 0.5f;
        ASSERT_TRUE(test_signal::writeWav(file.string(), {x}, kRate)) << file;
    }

    const fs::path wav = temp.path() / "export.wav";
    const RunResult exported = exportSession(wav);
    ASSERT_EQ(exported.status, 0) << exported.output;
    const std::vector<float> dry = readWav(wav, 0), wet = readWav(wav, 1);
    ASSERT_EQ(dry.size(), wet.size());
    ASSERT_GT(dry.size(), clicks.back() + 4410) << wav;
    // Each click heard on both sides, each at the frame of its loudest sample near the click.
    const auto loudestNear = [](const std::vector<float>& x, std::size_t at) {
        std::size_t best = at - 2205;
        for (std::size_t i = at - 2205; i < at + 2205; ++i)
            if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
        return best;
    };
    for (const std::size_t at : clicks) {
        SCOPED_TRACE(at);
        const std::size_t d = loudestNear(dry, at), w = loudestNear(wet, at);
        EXPECT_GT(std::fabs(dry[d]), 0.1f);
        EXPECT_GT(std::fabs(wet[w]), 0.1f);
        EXPECT_EQ(static_cast<long>(w) - static_cast<long>(d), 0)
            << "dry click at " << d << ", through the effect at " << w;
    }
}

// A Standard MIDI File (format 0, one track, 1920 ticks per quarter note) of channel messages at
// their ticks, in order.
std::string standardMidiFile(const std::vector<std::pair<long, std::vector<int>>>& events) {
    std::string track;
    long last = 0;
    for (const auto& [tick, bytes] : events) {
        unsigned long delta = static_cast<unsigned long>(tick - last);
        last = tick;
        std::string vlq(1, static_cast<char>(delta & 0x7f));
        while ((delta >>= 7) != 0)
            vlq.insert(vlq.begin(), static_cast<char>(0x80 | (delta & 0x7f)));
        track += vlq;
        for (int b : bytes)
            track += static_cast<char>(b);
    }
    track += std::string("\x00\xff\x2f\x00", 4);
    auto be = [](unsigned long v, int size) {
        std::string out;
        for (int i = size - 1; i >= 0; --i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(1920, 2) + "MTrk" + be(track.size(), 4) +
           track;
}

// The shift in frames, within +-reach, at which y best matches x over [at, at + length) (by
// normalised cross-correlation): how much later x holds what y holds there; `match` is set to
// the correlation at that shift.
long bestShift(const std::vector<float>& x, const std::vector<float>& y, std::size_t at,
               std::size_t length, long reach, double& match) {
    long best = 0;
    match = -1.0;
    for (long shift = -reach; shift <= reach; ++shift) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = at; i < at + length; ++i) {
            const long j = static_cast<long>(i) + shift;
            const double a =
                j >= 0 && j < static_cast<long>(x.size()) ? x[static_cast<std::size_t>(j)] : 0.0;
            const double b = i < y.size() ? y[i] : 0.0;
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        const double c = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (c > match) {
            match = c;
            best = shift;
        }
    }
    return best;
}

// For the tests that record a region from the session's virtual keyboard: the keyboard connected
// to the instrument's track, which records; `key` sends bytes to it; at the end the transport
// stops, the tracks are disarmed and the audio track's recording muted, so that an export holds
// the region alone.
const std::string kKeyboardSetup = R"lua(
local keyboard = nil
local _, found = Session:engine():get_ports(ARDOUR.DataType("midi"), ARDOUR.PortList())
for p in found[2]:iter() do
  local async = p:to_asyncmidiport()
  if not async:isnil() and async:sends_output() and string.find(async:name(), "keyboard") then
    keyboard = async
  end
end
assert(keyboard, "no virtual keyboard port")
synth:input():disconnect_all(nil)
assert(synth:input():midi(0):connect(keyboard:name()) == 0, "connect the keyboard")
synth:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
)lua";
const std::string kKeyFunction = R"lua(
local keys = ARDOUR.RawMidiParser()
local function key(bytes)
  for _, b in ipairs(bytes) do
    if keys:process_byte(b) then keyboard:write(keys:midi_buffer(), keys:buffer_size(), 0) end
  end
end
)lua";
const std::string kRegionOnly = R"lua(
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
synth:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
rec:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
rec:mute_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
)lua";

// A MIDI region whose bank and program changes share their ticks with notes, exported by
// ardour's command-line tool, twice: each note sounds from its own position, in the preset chosen
// at its tick. The region is made by recording on the dummy backend, then its file is replaced
// by one written here with exact ticks (at the session's 120 beats per minute, 3840 ticks a
// second). Each note's first half second is compared, in octave bands, with the same note
// rendered by the offline host from its preset chosen long before.
TEST_F(ArdourRender, ARegionsProgramChangesSoundAtTheTicksOfTheirNotesInAnExport) {
    const std::string setup = kKeyboardSetup;
    // One short note recorded makes the region and its file; then the tracks are disarmed and
    // the recording of the audio track is muted, so that the export holds the region alone.
    const std::string phrase = kKeyFunction + R"lua(
ARDOUR.LuaAPI.usleep(200000)
key({0x90, 60, 1})
ARDOUR.LuaAPI.usleep(4800000)
key({0x80, 60, 0})
ARDOUR.LuaAPI.usleep(300000)
)lua" + kRegionOnly;
    play(phrase, addFactoryBanks, setup);
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (HasFatalFailure()) return;
    const fs::path sox = "/usr/bin/sox";
    if (exporter().empty() || ::access(sox.c_str(), X_OK) != 0)
        GTEST_SKIP() << "ardour's export tool (/usr/bin/ardour*-export) or sox is missing";
    const fs::path region = recordedRegion();
    ASSERT_FALSE(region.empty()) << "no MIDI region was recorded";

    // Bank 2 is the factory bank; sub-bank 1 Basses, 2 Bells; preset 2 of each is Sync_Bass and
    // Tubular_Bells. A3 four times, a second apart, held 0.6 s; the bass chosen at the first, the
    // bells at the third.
    using Message = std::vector<int>;
    using Timed = std::pair<double, Message>; // seconds
    constexpr int kKey = 57;
    constexpr double kRate = 44100.0;
    const std::vector<Message> chooseBass = {{0xB0, 0, 2}, {0xB0, 32, 1}, {0xC0, 2}};
    const std::vector<Message> chooseBells = {{0xB0, 0, 2}, {0xB0, 32, 2}, {0xC0, 2}};
    std::vector<Timed> phraseEvents;
    for (int n = 0; n < 4; ++n) {
        const double at = n;
        if (n == 0 || n == 2)
            for (const Message& m : n == 0 ? chooseBass : chooseBells)
                phraseEvents.push_back({at, m});
        phraseEvents.push_back({at, {0x90, kKey, 100}});
        phraseEvents.push_back({at + 0.6, {0x80, kKey, 0}});
    }
    std::vector<std::pair<long, std::vector<int>>> ticks;
    for (const auto& [at, m] : phraseEvents)
        ticks.push_back({std::lround(at * 3840.0), m});
    std::ofstream(region, std::ios::binary | std::ios::trunc) << standardMidiFile(ticks);

    // Renders of the offline host: `name` with these events, over `seconds`.
    const auto render = [&](const std::vector<Timed>& events, const char* name, double seconds) {
        std::vector<std::string> args = {TW_OFFLINE_RENDER_HOST, TW_PLUGIN_INSTRUMENT,
                                         (temp.path() / name).string(), std::to_string(seconds)};
        for (const auto& [at, m] : events) {
            char text[40];
            std::snprintf(text, sizeof text, "%.6f:%x:%x:%x", at, m[0], m[1],
                          m.size() > 2 ? m[2] : 0);
            args.push_back(text);
        }
        const RunResult ran = run(args, env, temp.path() / "render.txt", std::chrono::seconds(60));
        EXPECT_EQ(ran.status, 0) << ran.output;
        return temp.path() / name;
    };
    const auto bandsOf = [&](const fs::path& wav, double from) {
        std::string problem;
        const auto bands =
            octave_bands::levels(sox, wav, from, 0.5, env, temp.path() / "sox.txt", problem);
        EXPECT_FALSE(bands.empty()) << problem;
        return bands;
    };
    // The phrase as the offline host plays it, and the note from each preset chosen long before.
    const std::vector<float> offline = readWav(render(phraseEvents, "phrase.wav", 5.0));
    const auto longBefore = [&](const std::vector<Message>& choose, const char* name) {
        std::vector<Timed> events;
        for (const Message& m : choose)
            events.push_back({0.005, m});
        events.push_back({1.0, {0x90, kKey, 100}});
        events.push_back({1.6, {0x80, kKey, 0}});
        return bandsOf(render(events, name, 2.0), 1.0);
    };
    const std::vector<double> presets[] = {longBefore(chooseBass, "bass.wav"),
                                           longBefore(chooseBells, "bells.wav")};
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(offline.size(), static_cast<std::size_t>(4.5 * kRate));

    for (const char* name : {"export1.wav", "export2.wav"}) {
        SCOPED_TRACE(name);
        const fs::path wav = temp.path() / name;
        const RunResult exported = exportSession(wav);
        ASSERT_EQ(exported.status, 0) << exported.output;
        const std::vector<float> x = readWav(wav);
        ASSERT_GE(x.size(), static_cast<std::size_t>(4.5 * kRate)) << wav;
        for (int n = 0; n < 4; ++n) {
            // The note's first 0.1 s lines up with the offline host's within 5 ms.
            const auto at = static_cast<std::size_t>(n * kRate);
            double match = 0.0;
            const long shift = bestShift(x, offline, at, 4410, 882, match);
            EXPECT_LE(std::labs(shift), std::lround(0.005 * kRate))
                << "note " << n << " is heard " << shift << " frames late";
            EXPECT_GT(match, 0.9) << "note " << n;
            // Nearer, band by band, to the preset chosen at or before its tick than to the
            // other; a note at a program change within 3 dB of that preset chosen long before.
            const auto bands = bandsOf(wav, n);
            ASSERT_FALSE(bands.empty());
            const std::vector<double>& own = presets[n < 2 ? 0 : 1];
            const std::vector<double>& other = presets[n < 2 ? 1 : 0];
            double fromOwn = 0.0, fromOther = 0.0;
            const double loudest = *std::max_element(own.begin(), own.end());
            for (std::size_t b = 0; b < bands.size(); ++b) {
                if (own[b] < loudest - 40.0) continue;
                fromOwn = std::max(fromOwn, std::fabs(bands[b] - own[b]));
                fromOther = std::max(fromOther, std::fabs(bands[b] - other[b]));
            }
            EXPECT_LT(fromOwn, fromOther) << "note " << n;
            if (n == 0 || n == 2) {
                EXPECT_LE(fromOwn, 3.0) << "note " << n;
            }
        }
    }
}

// A saved session whose plug-in plays Basses/Acid_Bass (chosen by MIDI while it was recorded, so
// the session's chunk holds that program) and whose region chooses the same preset again before
// its notes, exported while another process holds the preset store, with the library's cache
// emptied or removed: the export plays the notes, as it does with the store free.
TEST_F(ArdourRender, ASavedSessionExportedWhileAnotherProcessHoldsTheStoreIsNeverSilent) {
    const std::string setup = kKeyboardSetup;
    // Acid_Bass chosen (bank 2, sub-bank 1, preset 0) and one note recorded: the region and its
    // file; then the tracks are disarmed and the audio track's recording muted.
    const std::string phrase = kKeyFunction + R"lua(
ARDOUR.LuaAPI.usleep(200000)
key({0xB0, 0, 2})
key({0xB0, 32, 1})
key({0xC0, 0})
ARDOUR.LuaAPI.usleep(300000)
key({0x90, 45, 1})
ARDOUR.LuaAPI.usleep(2500000)
key({0x80, 45, 0})
ARDOUR.LuaAPI.usleep(300000)
)lua" + kRegionOnly;
    play(phrase, addFactoryBanks, setup);
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (HasFatalFailure()) return;
    if (exporter().empty())
        GTEST_SKIP() << "ardour's export tool (/usr/bin/ardour*-export) is missing";
    const fs::path region = recordedRegion();
    ASSERT_FALSE(region.empty()) << "no MIDI region was recorded";
    // The region: Acid_Bass chosen again at its start, then A2 at 0.5 s and 1.5 s.
    std::ofstream(region, std::ios::binary | std::ios::trunc) << standardMidiFile(
        {{0, {0xB0, 0, 2}}, {0, {0xB0, 32, 1}}, {0, {0xC0, 0}}, {1920, {0x90, 45, 100}},
         {3840, {0x80, 45, 0}}, {5760, {0x90, 45, 100}}, {7680, {0x80, 45, 0}}});

    const fs::path install = temp.path() / "Tarn Weave 2";
    const auto exportPeak = [&](const char* name) {
        const fs::path wav = temp.path() / name;
        const RunResult exported = exportSession(wav);
        EXPECT_EQ(exported.status, 0) << exported.output;
        float peak = 0.0f;
        for (const float x : readWav(wav))
            peak = std::max(peak, std::fabs(x));
        return peak;
    };
    const float free = exportPeak("free.wav");
    ASSERT_GT(free, 0.05f) << "the session plays with the store free";
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "cache emptied" : "cache removed");
        const int holder = ::open((install / "twbt.dat.lock").c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        std::error_code ec;
        fs::remove(install / "twbt.dat", ec);
        if (emptied) std::ofstream(install / "twbt.dat", std::ios::binary);
        const float held = exportPeak(emptied ? "emptied.wav" : "removed.wav");
        ::close(holder);
        EXPECT_GT(held, free * 0.5f) << "the export while another process holds the store";
    }
}
} // namespace

