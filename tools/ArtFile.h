#pragma once

// What the developer tools share: an ANSI art file read whole and drawn by vesk's console
// driver on a cleared 80x25 screen, the way DOS's TYPE would show it.

#include <cstdint>
#include <string>
#include <vector>

// The bytes of `name` ("-": standard input) before its first Ctrl-Z: TYPE stops there, so the
// SAUCE record that editors put after it is never drawn. When the file cannot be read: false,
// after one line on standard error, "TOOL: cannot read NAME: reason".
bool ReadArtFile(const char* tool, const std::string& name, std::vector<std::uint8_t>& art);

// Draws `art` on a cleared screen with the driver in its power-on state, through the cooked
// entry point as TYPE sends it (TAB becomes spaces up to DOS's tab stop). The picture is left
// in Pc.TextScreen; every row that scrolled off the top is appended to `scrolled_rows`, 160
// bytes a row.
void DrawArt(const std::vector<std::uint8_t>& art, std::vector<std::uint8_t>& scrolled_rows);
