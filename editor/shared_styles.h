// The editor's shared style tables: ten knob styles, four jack styles and six switch styles that
// every panel builds its controls from. Each table is built on its first use and lives until
// releaseSharedStyles (the last widget router of the process going away); the bitmaps stay in
// the bitmap cache. Indexes outside the tables are a caller's error.
// Thread: any host thread may build or release (serialised by a lock); the records themselves
// are used on the UI thread.
#pragma once

#include <cstdint>

struct AJackStyle;
struct AKnobStyle;
struct ASwitchStyle;

namespace tw::editor {

inline constexpr std::int32_t kKnobStyles = 10;
inline constexpr std::int32_t kJackStyles = 4;
inline constexpr std::int32_t kSwitchStyles = 6;

AKnobStyle* sharedKnobStyle(std::int32_t index);
AJackStyle* sharedJackStyle(std::int32_t index);
ASwitchStyle* sharedSwitchStyle(std::int32_t index);
// Deletes every record and the tables.
void releaseSharedStyles();
// The count of living widget routers: the last one leaving releases the tables.
void addStyleUser();
void removeStyleUser();
std::int32_t styleUsers();
// How many times the tables were built in this process (each build makes all three).
std::int32_t sharedStyleBuilds();
bool sharedStylesBuilt();

} // namespace tw::editor
