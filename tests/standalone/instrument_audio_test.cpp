// The real instrument build hosted by the application core: a note sent as MIDI bytes through
// the MIDI layer is queued, rendered in 44-frame slices and comes out of the audio layer's
// device at its pitch, and stops after its note-off.
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "standalone/application.h"
#include "standalone/installed_products.h"
#include "tests/plugin/sine_patch.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/standalone/fakes.h"
#include "tests/support/signal/signal_measure.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace standalone_test;
using standalone::Application;

class InstrumentAudioTest : public weaver_test::InstallFixture {
protected:
    static constexpr int kPeriod = 512;

    void SetUp() override {
        InstallFixture::SetUp();
        weaver_test::fs::create_symlink(TW_PLUGIN_INSTRUMENT, install / "Tarn Weave 2.so");
        standalone::scanInstalledProducts();
        auto manager = std::make_unique<FakeManager>("Direct X", 2, 0, kPeriod, 4096);
        device = manager.get();
        auto system = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{"Keys"});
        midi = system.get();
        app.start(nullptr, {{std::move(manager), nullptr}, std::move(system)});
        ASSERT_EQ(app.openDevice(0), 0);
    }
    void TearDown() override {
        app.stop();
        InstallFixture::TearDown();
    }
    void set(int slot, const char* identifier, float value) {
        tw::plugin::ParameterIndex index = -1;
        ASSERT_TRUE(tw::plugin::findParameter(identifier, index)) << identifier;
        app.setParameter(slot, index, value);
    }
    // What the device plays during the next `frames`.
    std::vector<float> play(int frames) {
        FakeOut* left = device->out(0);
        left->played.clear();
        left->played.reserve(static_cast<std::size_t>(frames + kPeriod));
        device->out(1)->played.clear();
        device->out(1)->played.reserve(static_cast<std::size_t>(frames + kPeriod));
        while (static_cast<int>(left->played.size()) < frames)
            device->tick();
        return left->played;
    }
    static float peak(const std::vector<float>& x, std::size_t from = 0) {
        float m = 0.0f;
        for (std::size_t i = from; i < x.size(); ++i)
            m = std::max(m, std::fabs(x[i]));
        return m;
    }

    FakeClock clock;
    Application app{clock};
    FakeManager* device = nullptr;
    FakeMidiSystem* midi = nullptr;
};

TEST_F(InstrumentAudioTest, ANoteThroughTheMidiPathSoundsAtItsPitch) {
    struct Case {
        int key;
        double hz;
    };
    // A fresh instrument for each note: the patch may glide from one note to the next.
    for (const Case c : {Case{69, 440.0}, Case{81, 880.0}}) {
        const int slot = app.createInstrument("tarn weave 2");
        ASSERT_EQ(slot, 0);
        for (const auto& [identifier, value] : weaver_test::sinePatchSettings())
            set(slot, identifier, value);
        EXPECT_LT(peak(play(8192)), 1e-6f) << "silent before key " << c.key;

        midi->send(0, {0x90, c.key, 100});
        const std::vector<float> held = play(44100 / 2);
        ASSERT_GT(peak(held), 0.01f) << "key " << c.key << " is heard";
        EXPECT_LE(peak(held), 1.0f);
        const std::vector<float> settled(held.begin() + 4410, held.end());
        EXPECT_NEAR(test_signal::frequency(settled, 44100.0), c.hz, c.hz / 100.0) << c.key;
        // A note-on with velocity 0 ends the note.
        midi->send(0, {0x90, c.key, 0});
        EXPECT_LT(peak(play(44100), 44100 / 2), 1e-4f) << "silent after key " << c.key;
        app.removeInstrument(slot);
    }
}

} // namespace
