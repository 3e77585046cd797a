// The plug-in object's display texts as the editor asks for them: the current program's values
// in their units, in the one text buffer that the long names use too.
#include "tests/plugin/weaver_fixture.h"

namespace {

using namespace weaver_test;

using WeaverDisplayTest = InstallFixture;

TEST_F(WeaverDisplayTest, TextsFollowTheCurrentProgram) {
    const auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    VstInstInterface& plugin = *weaver;
    plugin.setParameter(3, 1.0f);
    EXPECT_STREQ(plugin.getParameterValueText(3), "Note Hold");
    plugin.setParameterAutomated(3, 0.0f);
    EXPECT_STREQ(plugin.getParameterValueText(3), "2.00 ms");

    // A group id shows the bank's first oscillator: its frequency read with its range mode.
    plugin.setParameter(96, 1.0f);
    plugin.setParameter(496, 1.0f);
    EXPECT_STREQ(plugin.getParameterValueText(974), "+12 semi-tones");
    plugin.setParameter(496, 0.0f);
    EXPECT_STREQ(plugin.getParameterValueText(974), "+6 octaves");

    EXPECT_STREQ(plugin.getParameterValueText(96), "");
    EXPECT_STREQ(plugin.getParameterValueText(1029), "");
    EXPECT_STREQ(plugin.getParameterValueText(-1), "");
}

TEST_F(WeaverDisplayTest, OneBufferForNamesAndTexts) {
    const auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    VstInstInterface& plugin = *weaver;
    plugin.setParameter(0, 1.0f);
    const char* name = plugin.getParameterLongName(0);
    EXPECT_STREQ(name, "AttackTime Vca1");
    EXPECT_EQ(plugin.getParameterValueText(0), name);
    EXPECT_STREQ(name, "38415.00 ms");
}

} // namespace
