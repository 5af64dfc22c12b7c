// How console output is cut into pieces: no piece is longer than the limit,
// none ends between the halves of a surrogate pair, and together they are
// the whole text.
#include "Message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Pieces(const std::wstring &text)
{
    std::vector<std::wstring> pieces;
    PCWSTR at = text.c_str();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD piece = ConsolePieceLength(at, left);
        if (piece == 0 || piece > left) {
            ADD_FAILURE() << "piece of " << piece << " units with " << left << " left";
            break;
        }
        pieces.emplace_back(at, piece);
        at += piece;
        left -= piece;
    }
    return pieces;
}

struct PieceCase {
    const char *name;
    std::wstring text;
    std::vector<size_t> lengths;
};

const wchar_t Snowman = L'\u2603';
const std::wstring Pair = L"\U0001F600";

std::wstring Units(size_t count)
{
    return std::wstring(count, L'a');
}

TEST(ConsolePieces, StayWithinTheLimitAndKeepSurrogatePairsWhole)
{
    const PieceCase cases[] = {
        {"Short", L"INFO: one line\n", {15}},
        {"ExactlyOnePiece", Units(ConsolePieceUnits), {ConsolePieceUnits}},
        {"ThreePieces", Units(20000), {ConsolePieceUnits, ConsolePieceUnits, 3616}},
        {"PairAcrossTheBoundary",
         Units(ConsolePieceUnits - 1) + Pair + L"z",
         {ConsolePieceUnits - 1, 3}},
        {"PairEndingAtTheBoundary",
         Units(ConsolePieceUnits - 2) + Pair + L"z",
         {ConsolePieceUnits, 1}},
        {"BmpCharacterAtTheBoundary",
         Units(ConsolePieceUnits - 1) + Snowman + L"z",
         {ConsolePieceUnits, 1}},
        {"PairsAllTheWay",
         [] {
             std::wstring text;
             while (text.size() < 3 * static_cast<size_t>(ConsolePieceUnits)) {
                 text += L"b" + Pair;
             }
             return text;
         }(),
         {}},
    };
    for (const PieceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::wstring> pieces = Pieces(c.text);
        std::wstring joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_LE(pieces[i].size(), ConsolePieceUnits);
            const wchar_t last = pieces[i].back();
            EXPECT_FALSE(i + 1 < pieces.size() && last >= 0xD800 && last <= 0xDBFF)
                << "piece " << i << " ends with a high surrogate";
            joined += pieces[i];
        }
        EXPECT_EQ(joined, c.text);
        if (!c.lengths.empty()) {
            std::vector<size_t> lengths;
            lengths.reserve(pieces.size());
            for (const std::wstring &piece : pieces) {
                lengths.push_back(piece.size());
            }
            EXPECT_EQ(lengths, c.lengths);
        }
    }
}

} // namespace
