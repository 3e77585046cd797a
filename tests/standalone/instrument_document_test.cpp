// A document whose state holds values outside 0..1 and values that are no numbers (NaN, the
// infinities, 1e30), in either state form, opens in the real instrument with its editor, which
// builds every control over those values; the sanitizer build checks that no value converts out
// of the integer range on the way, and the parameter form reaches the plug-in limited. Saved
// again, the chunk holds only finite words, each parameter's within its range.
#include "plugin/apply/parameter_application.h"
#include "plugin/program_record.h"
#include "standalone/application.h"
#include "standalone/installed_products.h"
#include "standalone/standalone_document.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/standalone/fakes.h"
#include "tests/support/lsan/fontconfig_leak.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace standalone_test;
using standalone::Application;
using standalone::StandaloneDocument;

constexpr float kHostile[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e30f,
                              -1e30f,
                              3e38f,
                              2.0f};

class InstrumentDocumentTest : public weaver_test::InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        weaver_test::fs::create_symlink(TW_PLUGIN_INSTRUMENT, install / "Tarn Weave 2.so");
        standalone::scanInstalledProducts();
        auto manager = std::make_unique<FakeManager>("Direct X", 2, 0, 512, 4096);
        device = manager.get();
        Application::Backends backends;
        backends.audio.directX = std::move(manager);
        backends.midi = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{});
        app.start(nullptr, std::move(backends));
        ASSERT_EQ(app.openDevice(0), 0);
    }
    void TearDown() override {
        app.stop();
        InstallFixture::TearDown();
    }
    // The document's state given to the instrument as the program window gives it.
    void restore(int slot, const StandaloneDocument& d) {
        if (d.form == StandaloneDocument::kFormChunk) {
            std::string chunk = d.chunk;
            app.setChunk(slot, chunk.data(), static_cast<VstIntPtr>(chunk.size()));
            return;
        }
        for (int i = 0; i < static_cast<int>(d.parameters.size()); ++i)
            app.setParameter(slot, i, d.parameters[static_cast<std::size_t>(i)]);
    }

    FakeClock clock;
    Application app{clock};
    FakeManager* device = nullptr;
};

TEST_F(InstrumentDocumentTest, HostileValuesOpenWithTheEditorInBothStateForms) {
    for (const int form : {StandaloneDocument::kFormChunk, StandaloneDocument::kFormParameters}) {
        SCOPED_TRACE(form == StandaloneDocument::kFormChunk ? "chunk" : "parameters");
        const int slot = app.createInstrument("Tarn Weave 2");
        ASSERT_GE(slot, 0);
        StandaloneDocument written;
        written.productName = "Tarn Weave 2";
        written.form = form;
        const int count = app.getNumParams(slot);
        ASSERT_GT(count, 0);
        if (form == StandaloneDocument::kFormChunk) {
            void* block = nullptr;
            const VstIntPtr size = app.getChunk(slot, &block);
            ASSERT_EQ(size, static_cast<VstIntPtr>(tw::plugin::ProgramRecord::kByteCount));
            tw::plugin::ProgramRecord record;
            std::memcpy(record.bytes(), block, tw::plugin::ProgramRecord::kByteCount);
            // Every word after the version: parameters, free words, texts, the MIDI channel.
            for (std::size_t w = 1; w < tw::plugin::ProgramRecord::kWordCount; ++w)
                record.words[w] = kHostile[w % std::size(kHostile)];
            written.chunk.assign(reinterpret_cast<const char*>(record.bytes()),
                                 tw::plugin::ProgramRecord::kByteCount);
        } else {
            for (int i = 0; i < count; ++i)
                written.parameters.push_back(
                    kHostile[static_cast<std::size_t>(i) % std::size(kHostile)]);
        }
        const auto read = standalone::readDocument(standalone::writeDocument(written));
        ASSERT_TRUE(read);
        restore(slot, *read);

        app.openEditor(slot, nullptr); // a headless editor: every control is built
        for (int i = 0; i < 5; ++i)
            app.idleAll();
        if (form == StandaloneDocument::kFormChunk) {
            // Saved again: every word a finite number, every parameter within its range.
            void* block = nullptr;
            ASSERT_EQ(app.getChunk(slot, &block),
                      static_cast<VstIntPtr>(tw::plugin::ProgramRecord::kByteCount));
            tw::plugin::ProgramRecord saved;
            std::memcpy(saved.bytes(), block, tw::plugin::ProgramRecord::kByteCount);
            for (std::size_t w = 0; w < tw::plugin::ProgramRecord::kWordCount; ++w) {
                const float v = saved.words[w];
                EXPECT_TRUE(std::isfinite(v)) << "word " << w << " is " << v;
                const auto p = tw::plugin::parameterOfWord(static_cast<std::int32_t>(w));
                if (p >= 0) {
                    EXPECT_EQ(tw::plugin::limitParameterValue(p, v), v) << "word " << w;
                }
            }
        }
        if (form == StandaloneDocument::kFormParameters) {
            for (int i = 0; i < count; ++i) {
                const float v = app.getParameter(slot, i);
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "parameter " << i << " is " << v;
            }
        }
        app.dispatchToInstrument(slot, effEditClose, 0, 0, nullptr, 0.0f);
        app.removeInstrument(slot);
    }
}

} // namespace
