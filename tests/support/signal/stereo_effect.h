// Rendering a stereo effect (mono in, adds into a left and a right output) block by block, and
// the check that its output depends neither on the block length nor on being handed its input
// as the right output, as the engine may do (header-only).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace test_signal {

struct StereoOutput {
    std::vector<float> left, right;
};

// Outputs start at `base`; the effect adds into them `block` samples at a time.
template <class Effect>
StereoOutput renderStereo(Effect& e, const std::vector<float>& in, int block = 44,
                          float base = 0.0f) {
    StereoOutput out{std::vector<float>(in.size(), base), std::vector<float>(in.size(), base)};
    for (std::size_t i = 0; i < in.size(); i += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - i));
        e.process(in.data() + i, out.left.data() + i, out.right.data() + i, n);
    }
    return out;
}

// make() gives a fresh effect with the settings under test; `in` is a whole number of blocks.
template <class Make>
void expectSharedInputAndBlockLengthChangeNothing(Make make, const std::vector<float>& in) {
    auto apart = make();
    const StereoOutput want = renderStereo(apart, in);
    auto odd = make();
    const StereoOutput oddBlocks = renderStereo(odd, in, 37);
    EXPECT_EQ(oddBlocks.left, want.left);
    EXPECT_EQ(oddBlocks.right, want.right);

    auto shared = make();
    std::vector<float> left(in.size(), 0.0f), right = in;
    for (std::size_t i = 0; i < in.size(); i += 44)
        shared.process(right.data() + i, left.data() + i, right.data() + i, 44);
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(left[i], want.left[i]) << i;
        ASSERT_EQ(right[i], in[i] + want.right[i]) << i;
    }
}

} // namespace test_signal
