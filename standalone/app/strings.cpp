/*
 * Finds the program's texts by number in one table built at compile time, with a language column
 * for each of three tongues. The language is read from the environment on each lookup that doesn't
 * name one, so nothing is cached and no state is shared. An entry without a translation falls back
 * to its English text, while an unknown number gives an empty string. errorText builds on the same
 * lookup to join a translated sentence with a name and a code.
 */
#include "standalone/app/strings.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace standalone::app {
namespace {

struct Entry {
    int id;
    const char* english;
    const char* french;   // null: as English
    const char* japanese; // null: as English
};

// The lookup scans from the top and stops at the first matching id, so ids must stay unique but
// need not be sorted or contiguous. The texts are UTF-8. Entry 116 is returned with its %d still
// in place, for the caller to fill in.
constexpr std::array kTable{
    Entry{102, "Circular", "Circulaire", "回転モード"},
    Entry{103, "Circular relative", "Circulaire relatif", "ホスト・アプリ追従モード"},
    Entry{104, "Linear", "Linéaire", "直線モード"},
    Entry{105, "File not found.", "Erreur lors du chargement de l'instrument",
          "ファイルが見つかりません。"},
    Entry{106, "Instrument DLL not found.\nPlease try to reinstall the software.",
          "Impossible de trouver la dll de l'instrument.\nVeuillez réinstaller le logiciel.",
          "DLLファイルが見つかりません。再度ソフトウエアをインストールしてください。"},
    Entry{109, "Error while initializing protocol", "Erreur lors de l'initialisation du protocole ",
          "プロトコル初期化中にエラーが発生しました。\n"},
    Entry{110, "Error while initializing driver", "Erreur lors de l'initialisation du pilote ",
          "ドライバの初期化中にエラーが発生しました。\n"},
    Entry{111, "Configuration", "Configuration", "初期設定"},
    Entry{112, "Audio protocol:", "Protocole audio :", "プロトコル :"},
    Entry{113, "Audio driver: ", "Pilote audio :", "ドライバ : "},
    Entry{114, "Sample rate: ", "Fréquence d'échantillonage :", "サンプリングレイト: "},
    Entry{115, "Knob control type: ", "Contrôle des potentiomètres :", "ノブ・モード : "},
    Entry{116, "Audio latency: %d ms", "Latence audio : %d ms", "遅延設定 : %d ms"},
    Entry{117, "Midi in: ", nullptr, nullptr},
    Entry{118, "Chan: ", nullptr, nullptr},
    Entry{119, "Range: ", nullptr, nullptr},
    Entry{120, "Octave: ", nullptr, nullptr},
    Entry{121, "Out: ", nullptr, nullptr},
    Entry{124, "In:", nullptr, nullptr},
    Entry{131, "This windows has some unsaved changes\nClose it anyway?",
          "Cette fenêtre a été modifiée.\nÊtes-vous sûr de vouloir la fermer ?",
          "設定を保存していません。ウインドウを閉じますか？"},
    Entry{134, "Error setting latency", "Error lors du réglage de la latence", "遅延設定エラー"},
    Entry{57344, "Tarn Weave 2", nullptr, nullptr},
};

} // namespace

Language userLanguage() {
    // The first variable that is set and not empty decides alone. With LC_ALL unset and
    // LANG=fr_CA.UTF-8 the result is French; with LC_ALL=C the same LANG is not looked at and the
    // result is English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string_view v(value);
        if (v.substr(0, 2) == "fr") return Language::French;
        if (v.substr(0, 2) == "ja") return Language::Japanese;
        return Language::English;
    }
    return Language::English;
}

QString loadString(int id, Language language) {
    for (const Entry& e : kTable) {
        if (e.id != id) continue;
        const char* text = language == Language::French     ? e.french
                           : language == Language::Japanese ? e.japanese
                                                            : e.english;
        return QString::fromUtf8(text != nullptr ? text : e.english);
    }
    return {};
}

QString loadString(int id) {
    return loadString(id, userLanguage());
}

// asprintf reads its %s arguments as UTF-8, so the name must be UTF-8 too. The temporary byte
// array from toUtf8 lives until the call has finished, which keeps the pointer valid.
QString errorText(int stringId, const std::string& name, int code) {
    return QString::asprintf("%s %s\n(Error %d)", loadString(stringId).toUtf8().constData(),
                             name.c_str(), code);
}

} // namespace standalone::app
