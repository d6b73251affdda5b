#pragma once
// DOS code pages: topic text stays in the file's own bytes and becomes UTF-8
// only here, for display and export. Bytes 0x01-0x1F and 0x7F map to the
// glyphs DOS shows for them (a smiling face for 0x01, a bullet for 0x07...),
// since in a help text they are characters, not controls; 0x00 maps to a
// space.

#include <cstdint>
#include <string>
#include <string_view>

namespace quombix::document {

// 895 is Kamenicky, the Czech and Slovak DOS code page (its upper half is
// 437's from 0xB0 on).
enum class CodePage : std::uint16_t { Cp437 = 437, Cp850 = 850, Cp852 = 852, Cp895 = 895 };

// "437", "850", "852" or "895"; false for anything else.
[[nodiscard]] bool ParseCodePage(std::string_view text, CodePage& page);

// Appends the UTF-8 form of bytes, one character per byte, to out.
void AppendUtf8(std::string& out, std::string_view bytes, CodePage page);

// The byte of the code page that AppendUtf8 shows as `codePoint`, the
// inverse of AppendUtf8 for every byte but 0x00 (a space is 0x20); false
// when the code page has no such character.
[[nodiscard]] bool EncodeCodePoint(char32_t codePoint, CodePage page, std::uint8_t& byte);

// The character a byte of 0x80 or above stands for in the page.
char16_t HighCharacter(std::uint8_t byte, CodePage page);

}  // namespace quombix::document
