// The program's string table in English, French and Japanese; the language comes from the
// user's locale (LC_ALL, LC_MESSAGES, LANG), English when it is neither French nor Japanese.
// Thread: any (pure lookups).
#pragma once

#include <QString>
#include <string>

namespace standalone::app {

enum class Language { English, French, Japanese };

Language userLanguage();
// The entry of the table in the user's language; empty for an unknown id.
QString loadString(int id);
QString loadString(int id, Language language);
// The protocol and driver errors: "%s %s\n(Error %d)" with the string, the name and the code.
QString errorText(int stringId, const std::string& name, int code);

inline constexpr int kStrCircular = 102;
inline constexpr int kStrCircularRelative = 103;
inline constexpr int kStrLinear = 104;
inline constexpr int kStrFileNotFound = 105;
inline constexpr int kStrDllNotFound = 106;
inline constexpr int kStrProtocolError = 109;
inline constexpr int kStrDriverError = 110;
inline constexpr int kStrConfiguration = 111;
inline constexpr int kStrAudioProtocol = 112;
inline constexpr int kStrAudioDriver = 113;
inline constexpr int kStrSampleRate = 114;
inline constexpr int kStrKnobType = 115;
inline constexpr int kStrLatency = 116;
inline constexpr int kStrMidiIn = 117;
inline constexpr int kStrChan = 118;
inline constexpr int kStrRange = 119;
inline constexpr int kStrOctave = 120;
inline constexpr int kStrOut = 121;
inline constexpr int kStrIn = 124;
inline constexpr int kStrUnsaved = 131;
inline constexpr int kStrLatencyError = 134;
inline constexpr int kStrAppName = 57344;

} // namespace standalone::app
