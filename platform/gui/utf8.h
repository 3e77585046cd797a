// Texts of the kit are UTF-8 (names from bank files and documents are). A byte that starts no
// valid UTF-8 sequence is taken as a Latin-1 character, so older single-byte texts still show.
// The text edit moves, deletes and inserts whole characters with these helpers.
// Thread: any (pure).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::gui {

// The length of the valid UTF-8 sequence at pos (1 to 4), or 0 when the byte there starts none
// (pos < text.size()).
std::size_t utf8SequenceAt(std::string_view text, std::size_t pos);
// The text as cairo draws it: every valid sequence kept, every other byte as its Latin-1
// character; at most `limit` bytes of the text are read, up to a terminator.
std::string displayUtf8(const char* text, std::size_t limit);
// The character boundary after pos (pos < size) and before pos (pos > 0).
std::size_t nextCharacter(std::string_view text, std::size_t pos);
std::size_t previousCharacter(std::string_view text, std::size_t pos);
// Appends the character (a code point below 0x110000) encoded as UTF-8.
void appendUtf8(std::string& out, char32_t character);

} // namespace tw::gui
