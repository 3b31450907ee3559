#include "Fixture.h"

#include "console/AnsiDriver.h"
#include "core/ProgramState.h"

void VeskTest::SetUp()
{
    Pc = PcConsole{};
    State = ProgramState{};
    ResetAnsiDriver();
    ResetHeadless();
}

std::string ScreenRow(const ScreenCells& cells, int row)
{
    std::string text;
    for (int column = 0; column < ScreenColumns; ++column) {
        text += static_cast<char>(cells[(row - 1) * RowBytes + column * 2]);
    }
    return text;
}

std::string ScreenText(const ScreenCells& cells)
{
    std::string text;
    for (int row = 1; row <= ScreenRows; ++row) {
        text += ScreenRow(cells, row) + "\n";
    }
    return text;
}

std::uint8_t CharacterAt(int column, int row)
{
    return Pc.TextScreen[(row - 1) * RowBytes + (column - 1) * 2];
}

std::uint8_t AttributeAt(int column, int row)
{
    return Pc.TextScreen[(row - 1) * RowBytes + (column - 1) * 2 + 1];
}
