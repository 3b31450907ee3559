#pragma once

// Which terminal it is, from what it answered at start-up: its version report (XTVERSION,
// asked with ESC [ > 0 q, answered ESC P > | name(version) ESC \) and its secondary device
// attributes (DA2, asked with ESC [ > c, answered ESC [ > type ; version ; rom c), and what
// that says about the cells it clears itself. No I/O here.
//
// Terminals differ in what they fill with the cells they clear. Most take the current
// background both for erased cells (EL, ECH, ED) and for the rows a scroll brings in (IL, DL,
// a line feed at the foot of the scroll region, RI at its top); kitty takes it for erased
// cells only and brings scrolled-in rows in its own default background, which shows as soon
// as its theme is not black. Where the terminal is not known, neither is relied on: the host
// then writes every cell itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The identity requests, sent before the cursor position requests of the probe, so that
// their answers, where the terminal gives any, come before the last cursor report.
inline constexpr std::string_view IdentityRequests = "\x1b[>0q\x1b[>c";

// An answer to one of the identity requests found in the bytes read.
struct IdentityAnswer {
    bool Found = false;
    std::size_t Start = 0;   // where it begins in the bytes
    std::size_t Length = 0;  // its bytes
    std::string Text;        // what it says: the version report's text, or DA2's parameters
};

// The first complete version report (ESC P > | text ESC \) in `bytes`.
IdentityAnswer FindVersionReport(std::string_view bytes);
// The first complete device attributes report (ESC [ > digits and semicolons c, or the
// primary form ESC [ ? ... c, which some terminals give for either request) in `bytes`; Text
// holds the parameters with their leading > or ?.
IdentityAnswer FindAttributesReport(std::string_view bytes);

// Takes every complete identity answer out of `input` (keys around them stay), keeping what
// the version report and the secondary attributes said in `version` and `secondary`.
void TakeIdentityAnswers(std::string& input, std::string& version, std::string& secondary);

enum class TerminalKind {
    Unknown,
    Xterm,  // XTVERSION "XTerm(379)"
    Vte,    // no version report; DA2 65 ; version ; 1 (GNOME Terminal, xfce4-terminal, ...)
    Kitty,  // XTVERSION "kitty(0.26.5)"
    Tmux,   // XTVERSION "tmux 3.3a", answered by tmux itself
};

// The terminal the answers name: the version report's name where there is one, else the
// secondary attributes. Either may be empty.
TerminalKind IdentifyTerminal(std::string_view version, std::string_view secondary);

// What a terminal fills the cells it clears with.
struct ClearedCells {
    bool ErasedInBackground = false;    // EL, ECH, ED: the current background
    bool ScrolledInBackground = false;  // rows a scroll brings in: the current background
};

ClearedCells ClearedCellsOf(TerminalKind kind);
