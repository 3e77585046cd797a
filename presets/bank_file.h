// Bank files (".twb"): one bank of the preset library as a sequence of chunks (chunk_io.h), in
// this order and with nothing after the last one:
//
//   <library tag>   the bank's version, 4 characters ("0000" when the library writes one)
//   BANK            the bank's name
//   NBSB            the number of sub-banks, at least 1
//   per sub-bank:   SBNK its name, NBPR the number of its presets, at least 1
//   per preset:     PRST its name, NBPA the number of its parameters, 0 or more
//   per parameter:  PARA its name, PARV its value (the two words of a line of the patch file)
//
// Counts are decimal texts of at least two digits ("%.2d"). A name holds 1 to 255 bytes, none
// below 0x20, and is taken as the directory store reads a name back: its words joined by one
// blank. A parameter's name and value are single words of 1 to 255 bytes, none at or below
// 0x20. A whole bank holds at most kMaxBankFilePresetTotal presets and kMaxBankFileLines
// parameters, and takes at most kMaxBankFileBytes in the store (every name, and each parameter
// as its patch line "name value" with the line end): far above any bank a person keeps, while a
// file that the per-level counts alone allow would fill the disk for hours. The header's tag is
// not checked (a file of another library tag is read); every other tag is.
// BankNode::exportToFile and BankNode::importFromFile (preset_nodes.h) read and write them.
// Thread: the caller's.
#pragma once

#include <string>
#include <string_view>

class BankNode;
class ChunkIO;

namespace presets {

inline constexpr int kMaxBankFileSubBanks = 1024;
inline constexpr int kMaxBankFilePresets = 1024;
inline constexpr int kMaxBankFileParameters = 4096;
inline constexpr int kMaxBankFilePresetTotal = 4096;
inline constexpr long long kMaxBankFileLines = 2 * 1024 * 1024;
inline constexpr long long kMaxBankFileBytes = 64 * 1024 * 1024;

// What BankNode::exportToFile writes of the store's bank.
enum BankFileKind : int { kBankFileBank = 0, kBankFileSubBank = 1, kBankFilePreset = 2 };

// The name that a bank file's text stands for: its words joined by one blank; empty when the
// text is refused (longer than 255 bytes, a byte below 0x20, no word).
std::string bankFileName(std::string_view text);
// A parameter's name or value: 1 to 255 bytes, none at or below 0x20.
bool isBankFileWord(std::string_view text);
// Writes the bank as a bank file under the library tag, every write checked; the file is
// flushed after each parameter. 0 or the first failing step's code.
int writeBankFile(ChunkIO& chunk, const std::string& libraryTag, const BankNode& bank);
// 0 when the bank can be written as a bank file and read back whole (counts, names and words
// as above, every name already in its stored form); -1 otherwise.
int checkBankFile(const BankNode& bank);

} // namespace presets
