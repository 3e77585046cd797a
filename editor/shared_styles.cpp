/*
 * Builds the editor's shared knob, jack and switch styles from three constant tables and hands out
 * raw pointers to them by index. The first request for any kind builds all three sets under
 * gMutex, and they stay in gTables until releaseSharedStyles() or the last removeStyleUser() drops
 * them. A later request builds new ones, so a pointer must not be kept across a release.
 */
#include "editor/shared_styles.h"

#include "gui/bitmap_cache.h"
#include "gui/cables/jacks.h"
#include "gui/controls/knob.h"
#include "gui/controls/switch.h"

#include <array>
#include <memory>
#include <mutex>

namespace tw::editor {
namespace {

struct KnobRow {
    std::int32_t bitmap, width, height, frames;
};
// A row's position is the index given to sharedKnobStyle(). build() also adjusts rows 3, 8 and 9
// by number, so inserting a row means changing those numbers.
constexpr std::array<KnobRow, kKnobStyles> kKnobs{{
    {6004, 44, 45, 64},
    {6020, 49, 44, 64},
    {6021, 44, 42, 64},
    {6041, 46, 44, 3},
    {6040, 44, 42, 64},
    {6005, 27, 24, 64},
    {6100, 95, 95, 64},
    {6101, 62, 50, 5},
    {6102, 46, 44, 2},
    {6103, 18, 11, 5},
}};

struct JackRow {
    std::int32_t bitmap, width, height, frames; // frames 0: a single picture
    bool lamp;
};
constexpr std::array<JackRow, kJackStyles> kJacks{{
    {9000, 19, 19, 0, false},
    {9002, 20, 20, 64, false},
    {9001, 21, 21, 0, true},
    {9003, 21, 21, 2, true},
}};

struct SwitchRow {
    std::int32_t bitmap, width, height;
    bool reversed;
};
constexpr std::array<SwitchRow, kSwitchStyles> kSwitches{{
    {4013, 29, 24, false},
    {5000, 18, 17, false},
    {4014, 15, 15, true},
    {4015, 15, 15, true},
    {4016, 15, 15, true},
    {4017, 32, 33, false},
}};

struct Tables {
    std::array<std::unique_ptr<AKnobStyle>, kKnobStyles> knobs;
    std::array<std::unique_ptr<AJackStyle>, kJackStyles> jacks;
    std::array<std::unique_ptr<ASwitchStyle>, kSwitchStyles> switches;
};

std::mutex gMutex;
std::unique_ptr<Tables> gTables;
// A release does not reset this count, so it also shows rebuilding.
std::int32_t gBuilds = 0;
std::int32_t gUsers = 0;

std::unique_ptr<Tables> build() {
    auto t = std::make_unique<Tables>();
    for (std::size_t i = 0; i < kKnobs.size(); ++i) {
        const KnobRow& r = kKnobs[i];
        t->knobs[i] = std::make_unique<AKnobStyle>(getCachedBitmap(r.bitmap), r.width, r.height,
                                                   r.frames, true, nullptr);
    }
    // The angles are 5/6 pi and 7/6 pi, one sixth of pi to each side of pi, for the knob with
    // three frames.
    AKnobStyle& range = *t->knobs[3];
    range.startAngle = 2.61799F;
    range.endAngle = 3.66519F;
    range.stepped = true;
    t->knobs[8]->clickStep = true;
    t->knobs[9]->circularAllowed = false;
    t->knobs[9]->clickStep = true;

    for (std::size_t i = 0; i < kJacks.size(); ++i) {
        const JackRow& r = kJacks[i];
        CBitmap* bitmap = getCachedBitmap(r.bitmap);
        t->jacks[i] = r.frames > 0
                          ? std::make_unique<AJackStyle>(bitmap, r.width, r.height, true, r.frames)
                          : std::make_unique<AJackStyle>(bitmap, r.width, r.height, true);
        t->jacks[i]->lamp = r.lamp;
    }
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        const SwitchRow& r = kSwitches[i];
        t->switches[i] =
            std::make_unique<ASwitchStyle>(getCachedBitmap(r.bitmap), r.width, r.height, 2, true);
        t->switches[i]->reversed = r.reversed;
    }
    return t;
}

Tables& tables() {
    std::lock_guard guard(gMutex);
    // Checked under the lock, so two threads asking at once get one build. The reference returned
    // outlives the lock and holds until a release.
    if (!gTables) {
        gTables = build();
        ++gBuilds;
    }
    return *gTables;
}

} // namespace

AKnobStyle* sharedKnobStyle(std::int32_t index) {
    return tables().knobs[static_cast<std::size_t>(index)].get();
}

AJackStyle* sharedJackStyle(std::int32_t index) {
    return tables().jacks[static_cast<std::size_t>(index)].get();
}

ASwitchStyle* sharedSwitchStyle(std::int32_t index) {
    return tables().switches[static_cast<std::size_t>(index)].get();
}

void releaseSharedStyles() {
    std::unique_ptr<Tables> old;
    {
        std::lock_guard guard(gMutex);
        // Only the move happens under the lock; the styles are destroyed when the function ends,
        // after the lock is released. The move leaves gTables null, so the next request builds
        // again.
        old = std::move(gTables);
    }
}

void addStyleUser() {
    std::lock_guard guard(gMutex);
    ++gUsers;
}

void removeStyleUser() {
    std::unique_ptr<Tables> old;
    {
        std::lock_guard guard(gMutex);
        // A call without a matching addStyleUser() is ignored, so the count cannot go below zero.
        if (gUsers <= 0) return;
        if (--gUsers == 0) old = std::move(gTables);
    }
}

std::int32_t styleUsers() {
    std::lock_guard guard(gMutex);
    return gUsers;
}

std::int32_t sharedStyleBuilds() {
    std::lock_guard guard(gMutex);
    return gBuilds;
}

bool sharedStylesBuilt() {
    std::lock_guard guard(gMutex);
    // Only looks, and does not start a build.
    return gTables != nullptr;
}

} // namespace tw::editor
