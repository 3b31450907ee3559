#include "host/terminal/TerminalKind.h"

#include <charconv>

namespace {

constexpr std::string_view VersionIntroducer = "\x1bP>|";
constexpr std::string_view StringTerminator = "\x1b\\";
// Longer answers than these are no answer of ours.
constexpr std::size_t LongestVersion = 128;
constexpr std::size_t LongestAttributes = 64;

// The numbers of DA2's parameters ("65;7006;1"); empty when they are not all numbers.
std::vector<int> Numbers(std::string_view parameters)
{
    std::vector<int> numbers;
    while (!parameters.empty()) {
        std::size_t end = parameters.find(';');
        std::string_view field = parameters.substr(0, end);
        int value = 0;
        auto [rest, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || error != std::errc() || rest != field.data() + field.size()) {
            return {};
        }
        numbers.push_back(value);
        parameters =
            end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    }
    return numbers;
}

}  // namespace

IdentityAnswer FindVersionReport(std::string_view bytes)
{
    for (std::size_t start = bytes.find(VersionIntroducer); start != std::string_view::npos;
         start = bytes.find(VersionIntroducer, start + 1)) {
        std::size_t text = start + VersionIntroducer.size();
        std::size_t end = bytes.find('\x1b', text);
        if (end == std::string_view::npos || end - text > LongestVersion) {
            continue;
        }
        if (bytes.substr(end, StringTerminator.size()) == StringTerminator) {
            return {true, start, end + StringTerminator.size() - start,
                    std::string(bytes.substr(text, end - text))};
        }
    }
    return {};
}

IdentityAnswer FindAttributesReport(std::string_view bytes)
{
    for (std::size_t start = bytes.find("\x1b["); start != std::string_view::npos;
         start = bytes.find("\x1b[", start + 1)) {
        std::size_t at = start + 2;
        if (at >= bytes.size() || (bytes[at] != '>' && bytes[at] != '?')) {
            continue;
        }
        std::size_t end = at + 1;
        while (end < bytes.size() && end - at <= LongestAttributes &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
            ++end;
        }
        if (end < bytes.size() && bytes[end] == 'c') {
            return {true, start, end + 1 - start, std::string(bytes.substr(at, end - at))};
        }
    }
    return {};
}

void TakeIdentityAnswers(std::string& input, std::string& version, std::string& secondary)
{
    for (IdentityAnswer answer = FindVersionReport(input); answer.Found;
         answer = FindVersionReport(input)) {
        version = answer.Text;
        input.erase(answer.Start, answer.Length);
    }
    for (IdentityAnswer answer = FindAttributesReport(input); answer.Found;
         answer = FindAttributesReport(input)) {
        if (answer.Text.starts_with('>')) {
            secondary = answer.Text.substr(1);
        }
        input.erase(answer.Start, answer.Length);
    }
}

TerminalKind IdentifyTerminal(std::string_view version, std::string_view secondary)
{
    if (version.starts_with("XTerm(")) {
        return TerminalKind::Xterm;
    }
    if (version.starts_with("kitty(")) {
        return TerminalKind::Kitty;
    }
    if (version.starts_with("tmux ")) {
        return TerminalKind::Tmux;
    }
    if (!version.empty()) {
        return TerminalKind::Unknown;  // a terminal that names itself is not the ones below
    }
    // VTE reports itself as a VT525 (65) with its version as major * 10000 + minor * 100 +
    // micro, which no VTE before 0.10 had, and a ROM cartridge number of 1.
    std::vector<int> numbers = Numbers(secondary);
    if (numbers.size() == 3 && numbers[0] == 65 && numbers[1] >= 1000 && numbers[2] == 1) {
        return TerminalKind::Vte;
    }
    return TerminalKind::Unknown;
}

ClearedCells ClearedCellsOf(TerminalKind kind)
{
    switch (kind) {
    case TerminalKind::Xterm:
    case TerminalKind::Vte: return {true, true};
    case TerminalKind::Kitty: return {true, false};
    // tmux clears in the current background too, but what it reads back of a pane (capture-pane,
    // its copy mode) leaves erased cells out: every cell is written.
    case TerminalKind::Tmux:
    case TerminalKind::Unknown: return {false, false};
    }
    return {};
}
