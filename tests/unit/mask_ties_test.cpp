#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ecc/ecc.h"
#include "encode/encode.h"
#include "matrix/matrix.h"
#include "support/request.h"

using namespace vqqr;

namespace {

struct TieCase {
    std::string text;
    uint16_t version;
    uint16_t ecLevel;
    std::vector<int32_t> scores;  // masks 0 to 7
    uint16_t mask;                // the first of the lowest
};

}  // namespace

// Requests whose lowest penalty score is shared by two masks, found among
// seeded random requests: the lower mask number is chosen, and the symbol is
// the one that mask gives when it is asked for.
TEST(MaskTies, TheLowestNumberedOfTheTiedMasksWins) {
    const std::vector<TieCase> cases = {
        {"kRk5.HTehwll", 1, kEcLevelL, {1099, 1039, 1120, 1052, 1039, 1090, 1182, 1182}, 1},
        {"9ST38ZZ:Ba", 2, kEcLevelH, {1467, 1411, 1352, 1355, 1265, 1212, 1212, 1381}, 5},
        {"oDW", 4, kEcLevelM, {2176, 2451, 1797, 1678, 1678, 1959, 1750, 1954}, 3},
        {"a7.Nfdpx", 6, kEcLevelL, {3439, 3920, 1955, 2085, 1955, 2466, 2415, 2739}, 2},
        {"ccW.R", 7, kEcLevelQ, {3285, 2972, 2735, 2750, 2962, 2735, 3159, 3105}, 2},
        {"zkelw2H8ApGFhxCBXw9", 11, kEcLevelQ, {6507, 7003, 4719, 4700, 4700, 5248, 5199, 5037}, 3},
    };
    for (const TieCase &c : cases) {
        QREncodeParams p = MakeRequest(c.text, c.version, c.ecLevel);
        auto ws = PlacedSymbol(p);
        ASSERT_NE(ws, nullptr);
        auto asked = std::make_unique<MatrixWorkspace>(*ws);

        auto scored = std::make_unique<MatrixWorkspace>(*ws);
        QREncodeParams q = p;
        int32_t score[8];
        ScoreMasks(q, *scored, SelectCpuPath(), score);
        const std::vector<int32_t> scores(score, score + 8);
        ASSERT_EQ(scores, c.scores) << c.text;
        const int32_t lowest = *std::min_element(scores.begin(), scores.end());
        ASSERT_GE(std::count(scores.begin(), scores.end(), lowest), 2) << c.text << ": not a tie";

        p.maskPattern = kMaskPatternAuto;
        SelectAndApplyMask(p, *ws, SelectCpuPath());
        EXPECT_EQ(p.maskPattern, c.mask) << c.text;

        QREncodeParams fixed = MakeRequest(c.text, c.version, c.ecLevel);
        fixed.maskPattern = c.mask;
        SelectAndApplyMask(fixed, *asked, SelectCpuPath());
        EXPECT_TRUE(std::equal(std::begin(ws->matrix), std::end(ws->matrix), asked->matrix)) << c.text;
    }
}
