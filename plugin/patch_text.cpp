/*
 * Turns a patch into line-based text and reads such text back into a record. Writing goes through
 * a small line buffer: three header lines, then one line per attribute, then one line per named
 * parameter, holding either the name of the connected source or a number in exponent form. Reading
 * works word by word: it first passes over the header and collects attributes, then takes pairs of
 * parameter name and value until no further word can be read. Both directions share the header
 * wording and the attribute keyword, so a change to either must suit the reader and the writer
 * alike.
 */
#include "plugin/patch_text.h"

#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/program_record.h"
#include "presets/file_io.h"
#include "presets/preset_nodes.h"

#include <charconv>
#include <cstring>
#include <string>

namespace tw::plugin {

// The caller provides at least kExponentTextSize characters. The result is terminated, and the
// returned length leaves the terminator out: 0.5 gives "5.000000e-01" and 12. Nothing is allocated
// and the locale plays no part, so the decimal point stays a point on every system.
std::size_t formatExponent(double value, char* text) noexcept {
    // std::to_chars in scientific form with precision 6 is specified to give exactly what
    // printf's "%e" gives in the "C" locale (rounding, "e+00" exponents, inf and nan).
    const auto result =
        std::to_chars(text, text + kExponentTextSize - 1, value, std::chars_format::scientific, 6);
    *result.ptr = '\0';
    // to_chars writes no terminator itself; it returns the position after the last character. The
    // range it was given stops one short of the buffer's end, so the '\0' fits even when the
    // number fills the whole range.
    return static_cast<std::size_t>(result.ptr - text);
}

namespace {

// The first word of each label must stay "Nom": that is how readPatchText tells a header line from
// a parameter line. With another first word the label itself would be looked up as a parameter
// name. The blanks before the colon pad all three labels to 22 characters, so the names line up.
constexpr std::string_view kHeaderLabels[3] = {
    "Nom du fichier      : ",
    "Nom de la banque    : ",
    "Nom de l'instrument : ",
};
// Compared with a whole word when reading, so the writer has to put a blank after it;
// "@ATTRname=value" run together would not be recognised.
constexpr std::string_view kAttributeKeyword = "@ATTR";

// Collects the pieces of one line and hands them to the file in a single write. Text passed to
// put() reaches the file only through end(); whatever is still pending when the object is
// destroyed is lost. The file is borrowed and must outlive the writer. Growing the line can throw,
// which writePatchText catches.
class LineWriter {
public:
    explicit LineWriter(CCPFileIO& file) : file_(file) {}
    void put(std::string_view text) { line_.append(text); }
    void end() {
        line_.push_back('\n');
        // The write stands left of && on purpose: with ok_ first, one failure would short-circuit
        // the expression and no later line would be written. As it is, each line is attempted and
        // a single failure keeps ok_ false for good.
        ok_ = file_.write(line_.data(), 1, line_.size()) == kFileOk && ok_;
        // Done after a failed write too, so the lost line is not put in front of the next one.
        line_.clear();
    }
    // True as long as no end() has failed, hence also before the first line.
    bool ok() const { return ok_; }

private:
    CCPFileIO& file_;
    std::string line_;
    bool ok_ = true;
};

// Returns a copy of the same length in which each ASCII control character is a blank, so a name
// cannot break its line in two and have its second half read as a parameter. Each character is
// replaced singly: "A\r\nB" becomes "A  B" with two blanks.
std::string blankControls(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        // Plain char may be signed. Without the cast a byte such as 0xE9 would compare as -23,
        // fall below 0x20 and be blanked, which would destroy accented letters and UTF-8
        // sequences.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return out;
}

} // namespace

// Returns true only if every line was written. After a false result the file may hold part of the
// patch, since lines already written are not taken back. A null attributes pointer simply leaves
// out the attribute lines; the record and the switchboard are only read.
bool writePatchText(CCPFileIO& file, const PatchNames& names, const AttributeList* attributes,
                    const ProgramRecord& record, const CableSwitchboard& switchboard) noexcept {
    // Building strings can throw, for instance when memory runs out, and an exception leaving a
    // noexcept function would end the process. It is turned into the result false instead.
    try {
        LineWriter out(file);
        // The order pairs with kHeaderLabels by position: bank goes with "Nom du fichier", subBank
        // with "Nom de la banque", preset with "Nom de l'instrument". Reordering one array
        // requires reordering the other.
        const std::string_view headerNames[3] = {names.bank, names.subBank, names.preset};
        for (int h = 0; h < 3; ++h) {
            out.put(kHeaderLabels[h]);
            out.put(blankControls(headerNames[h]));
            out.end();
        }
        if (attributes != nullptr) {
            for (int a = 0; a < attributes->count(); ++a) {
                const NameValuePair* pair = attributes->at(a);
                // An empty place in the list yields no line and does not end the loop, so later
                // attributes are still written.
                if (pair == nullptr) continue;
                out.put(kAttributeKeyword);
                out.put(" ");
                out.put(blankControls(pair->name()));
                // No blanks around the sign: the reader takes the attribute as one word and looks
                // for '=' inside it. A name "Type" with the value "Bass" gives the line "@ATTR
                // Type=Bass".
                out.put("=");
                out.put(blankControls(pair->value()));
                out.end();
            }
        }
        // Goes through the indexes in ascending order, but each line carries the parameter's name
        // and not its index, so reading does not depend on the order of the lines.
        for (ParameterIndex p = 0; p < kParameterCount; ++p) {
            // Declared and zeroed inside the loop, so that a parameter for which nothing is filled
            // in shows an empty identifier and not the one of the previous pass.
            char identifier[kIdentifierSize] = {};
            char connected[kConnectedNameSize] = {};
            float value = 0.0f;
            // The result selects the form of the value: 1 means that connected holds the name of
            // the cable's source, anything else that value is to be written as a number.
            const int cable =
                describeParameter(record, switchboard, identifier, value, p, connected);
            // A parameter without an identifier gets no line at all. A line with an empty name
            // would make the reader take its value for the next parameter name and shift all pairs
            // after it.
            if (identifier[0] == '\0') continue;
            out.put(identifier);
            out.put(" ");
            // A cable is stored by the name of its source and not by its port number.
            // readPatchText makes the matching choice from the parameter's name alone, so both
            // sides must agree on which parameters are cables.
            if (cable == 1) {
                out.put(connected);
            } else {
                char number[kExponentTextSize];
                // The float is widened to double without loss. The formatting runs before the view
                // is constructed, because it is one of its arguments, so the view covers finished
                // text and needs no search for the terminator.
                out.put(std::string_view(number, formatExponent(value, number)));
            }
            out.end();
        }
        // Failures are reported only here, after all lines have been attempted.
        return out.ok();
    } catch (...) {
        return false;
    }
}

// Changes the record pair by pair while reading, so a text that ends early leaves the pairs read
// so far applied, and parameters the text does not mention are not touched here. There is no
// result: the normal end of the text and a read error both just return. The three names of the
// header are not handed back to the caller.
void readPatchText(CCPFileIO& file, ProgramRecord& record, AttributeList* attributes) noexcept {
    char word[256] = {};
    char skipped[2] = {};
    // Stays true while header words are expected. Once a word of another kind has cleared it, it
    // is not set again, so "Nom", '#' and "@ATTR" have no special meaning after the first
    // parameter.
    bool header = true;
    // Reads one word ahead. From here on, word holds a word that has been read but not yet dealt
    // with whenever a pass begins; an empty text ends here with the record unchanged.
    if (file.readWord(word) != kFileOk) return;
    for (;;) {
        while (header) {
            // Made anew in each pass, because the view fixes its length when constructed and word
            // is overwritten by the reads below.
            const std::string_view w(word);
            // "Nom" must match as a whole word, whereas '#' only has to be the first character, so
            // "#" and "#note" both count as comments. writePatchText produces no '#' lines itself;
            // they are accepted as input.
            if (w == "Nom" || w.starts_with('#')) {
                file.readLine(static_cast<int>(sizeof skipped), skipped);
                if (file.readWord(word) != kFileOk) return;
            } else if (w == kAttributeKeyword) {
                if (file.readWord(word) != kFileOk) return;
                if (attributes == nullptr || std::strchr(word, '=') == nullptr) break;
                // Reached only with a list present and an '=' in the word; the pair is handed over
                // unsplit, as in "Type=Bass".
                attributes->parseLine(word);
                if (file.readWord(word) != kFileOk) return;
            } else {
                // The word is not consumed: it is already the first parameter name and goes
                // straight to the lookup below.
                header = false;
            }
        }
        ParameterIndex index = -1;
        float value = 0.0f;
        // Only the sign of the result matters here: from 0 up, the parameter is a cable and its
        // value is the name of a source; below 0 the next item is a number. The index is filled in
        // because the call requires it and is not used further.
        if (findParameter(word, index) >= 0) {
            // A buffer of its own, because word must keep the parameter's name until
            // setParameterByName has used it.
            char source[256] = {};
            if (file.readWord(source) != kFileOk) return;
            // The record takes cables through the same float argument as other values. Source ids
            // run only up to 158, and a float holds integers of that size exactly, so nothing is
            // lost in the conversion.
            value = static_cast<float>(outputPortFromName(source));
        } else if (file.readFloat(&value) != kFileOk) {
            return;
        }
        // Applied at once, so when a name occurs twice, the later line is applied after the
        // earlier one.
        setParameterByName(record, word, value);
        // Fetches the next parameter name, which restores the read-ahead for the next pass.
        // Running out of words here is the regular way out of the loop.
        if (file.readWord(word) != kFileOk) return;
    }
}

} // namespace tw::plugin
