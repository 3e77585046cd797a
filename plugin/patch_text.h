// The text patch file "Parametres" of a preset: three header lines with the bank, sub-bank and
// preset names, one "@ATTR name=value" line per attribute of the preset, then one line per
// written parameter in index order: "<identifier> <output identifier>" for a cable input (the
// output connected in the engine, "None" when nothing is), "<identifier> <value>" with the
// value printed as C's "%e" would print it (one digit, the point, six digits, e, sign,
// exponent) for every other parameter. Numbers are written and read independently of the
// process locale.
//
// The reader takes the file as words separated by white space: "Nom" and "#..." words skip the
// rest of their line and "@ATTR" words add an attribute, until the first other word; from then
// on every word is an identifier followed by its value. Parameters may be missing, repeated
// (the last wins) or in any order; unknown identifiers are skipped with their value.
// Thread: the caller's (the UI thread, or the MIDI thread for a program change); one file per
// call.
#pragma once

#include <cstddef>
#include <string_view>

class AttributeList;
class CCPFileIO;

namespace tw::plugin {

class CableSwitchboard;
struct ProgramRecord;

// Writes the shortest text of C's "%e" for value into text (at least kExponentTextSize bytes),
// terminated; returns the characters written.
inline constexpr std::size_t kExponentTextSize = 32;
std::size_t formatExponent(double value, char* text) noexcept;

struct PatchNames {
    std::string_view bank;
    std::string_view subBank;
    std::string_view preset;
};

// Writes the whole patch text into an open file. Control characters in the names are written
// as blanks so that each header stays one line. attributes may be null. false when a write
// failed (the caller then does not commit the file).
bool writePatchText(CCPFileIO& file, const PatchNames& names, const AttributeList* attributes,
                    const ProgramRecord& record, const CableSwitchboard& switchboard) noexcept;

// Reads a patch text from an open file into the record by name (no engine, no editor: the
// caller re-applies the program). attributes, when given, receives the header's attributes.
void readPatchText(CCPFileIO& file, ProgramRecord& record, AttributeList* attributes) noexcept;

} // namespace tw::plugin
