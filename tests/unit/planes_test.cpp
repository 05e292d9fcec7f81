// The symbol built as bit lines against BuildModuleMatrix's byte matrix, its
// plain twin: every version and level, every fixed mask and the automatic
// choice, on every processor path this machine runs; and both placements of
// the codeword bits against the order written out for versions 1 and 7.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/api.h"
#include "core/cpu.h"
#include "encode/encode.h"
#include "matrix/matrix.h"
#include "support/paths.h"
#include "support/request.h"

using namespace vqqr;

namespace {

// The order of the codeword bits, from the placement rule of ISO/IEC 18004
// (two columns at a time from the bottom-right corner, up the first pair and
// down the next, the right cell before the left in each row, over the free
// cells only, the vertical timing column stepped over): for each cell, row by
// row, the codeword that it takes (0 the first) and, in the second matrix,
// the bit of that codeword (7 the most significant); '.' marks the cells of
// the function patterns and of the reserved areas. Neither version has
// remainder bits.
constexpr char kVersion1Codewords[] = R"(
  .  .  .  .  .  .  .  .  . 17 17 16 16  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  . 17 17 16 16  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  . 17 17 16 16  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  . 17 17 16 16  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  . 18 18 15 15  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  . 18 18 15 15  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  . 18 18 15 15  .  .  .  .  .  .  .  .
  .  .  .  .  .  .  .  .  . 18 18 15 15  .  .  .  .  .  .  .  .
 25 25 24 24 23 23  . 22 22 19 19 14 14  9  9  8  8  3  3  2  2
 25 25 24 24 23 23  . 22 22 19 19 14 14  9  9  8  8  3  3  2  2
 25 25 24 24 23 23  . 22 22 19 19 14 14  9  9  8  8  3  3  2  2
 25 25 24 24 23 23  . 22 22 19 19 14 14  9  9  8  8  3  3  2  2
  .  .  .  .  .  .  .  .  . 20 20 13 13 10 10  7  7  4  4  1  1
  .  .  .  .  .  .  .  .  . 20 20 13 13 10 10  7  7  4  4  1  1
  .  .  .  .  .  .  .  .  . 20 20 13 13 10 10  7  7  4  4  1  1
  .  .  .  .  .  .  .  .  . 20 20 13 13 10 10  7  7  4  4  1  1
  .  .  .  .  .  .  .  .  . 21 21 12 12 11 11  6  6  5  5  0  0
  .  .  .  .  .  .  .  .  . 21 21 12 12 11 11  6  6  5  5  0  0
  .  .  .  .  .  .  .  .  . 21 21 12 12 11 11  6  6  5  5  0  0
  .  .  .  .  .  .  .  .  . 21 21 12 12 11 11  6  6  5  5  0  0
)";
// One character per cell, 21 to a row, where the codeword table separates its entries by spaces.
// Read the two together: the bottom-right cell has codeword 0 and bit 7, its left neighbour bit 6,
// and the two cells above them bits 5 and 4, so the stream starts in that corner and climbs.
constexpr char kVersion1Bits[] = R"(
.........6701........
.........4523........
.........2345........
.........0167........
.........6701........
.........4523........
.....................
.........2345........
.........0167........
670167.01670167016701
452345.23452345234523
234523.45234523452345
016701.67016701670167
.........670167016701
.........452345234523
.........234523452345
.........016701670167
.........670167016701
.........452345234523
.........234523452345
.........016701670167
)";
// Side 45, codewords 0 to 195. Where a pattern covers one column of a pair, a codeword runs on in
// the other column alone. Codeword 39 shows it: two cells in row 7 at columns 36 and 35, then,
// after the turn to the next pair, six cells down column 33 in rows 0 to 5.
constexpr char kVersion7Codewords[] = R"(
   .   .   .   .   .   .   .   .   . 161 161 161 161 139 139 139 139 117 117 117 117 101 101 100 100  82  82  82  82  60  60  60  60  39   .   .   .   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   . 162 162 161 161 140 140 139 139 118 118 117 117 101 101 100 100  82  82  82  82  60  60  60  60  39   .   .   .   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   . 162 162 161 161 140 140 139 139 118 118 117 117 101 101 100 100  83  83  81  81  61  61  59  59  39   .   .   .   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   . 162 162 160 160 140 140 138 138 118 118 116 116 101 101 100 100  83  83  81  81  61  61  59  59  39   .   .   .   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   . 162 162 160 160 140 140 138 138 118 118 116   .   .   .   .   .  83  83  81  81  61  61  59  59  39   .   .   .   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   . 163 163 160 160 141 141 138 138 119 119 116   .   .   .   .   .  83  83  81  81  61  61  59  59  39   .   .   .   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   . 163 163 160 160 141 141 138 138 119 119 116   .   .   .   .   .  84  84  80  80  62  62  58  58  40  40  39  39   .   .   .   .   .   .   .   .
   .   .   .   .   .   .   .   .   . 163 163 159 159 141 141 137 137 119 119 116   .   .   .   .   .  84  84  80  80  62  62  58  58  40  40  38  38   .   .   .   .   .   .   .   .
 189 189 189 189 178 178   . 178 178 163 163 159 159 141 141 137 137 119 119 116 116 102 102  99  99  84  84  80  80  62  62  58  58  40  40  38  38  24  24  24  24   9   9   8   8
 190 190 189 189 178 178   . 178 178 164 164 159 159 142 142 137 137 120 120 115 115 102 102  99  99  84  84  80  80  62  62  58  58  40  40  38  38  24  24  24  24   9   9   8   8
 190 190 189 189 179 179   . 177 177 164 164 159 159 142 142 137 137 120 120 115 115 102 102  99  99  85  85  79  79  63  63  57  57  41  41  38  38  25  25  23  23   9   9   8   8
 190 190 188 188 179 179   . 177 177 164 164 158 158 142 142 136 136 120 120 115 115 102 102  99  99  85  85  79  79  63  63  57  57  41  41  37  37  25  25  23  23   9   9   8   8
 190 190 188 188 179 179   . 177 177 164 164 158 158 142 142 136 136 120 120 115 115 103 103  98  98  85  85  79  79  63  63  57  57  41  41  37  37  25  25  23  23  10  10   7   7
 191 191 188 188 179 179   . 177 177 165 165 158 158 143 143 136 136 121 121 114 114 103 103  98  98  85  85  79  79  63  63  57  57  41  41  37  37  25  25  23  23  10  10   7   7
 191 191 188 188 180 180   . 176 176 165 165 158 158 143 143 136 136 121 121 114 114 103 103  98  98  86  86  78  78  64  64  56  56  42  42  37  37  26  26  22  22  10  10   7   7
 191 191 187 187 180 180   . 176 176 165 165 157 157 143 143 135 135 121 121 114 114 103 103  98  98  86  86  78  78  64  64  56  56  42  42  36  36  26  26  22  22  10  10   7   7
 191 191 187 187 180 180   . 176 176 165 165 157 157 143 143 135 135 121 121 114 114 104 104  97  97  86  86  78  78  64  64  56  56  42  42  36  36  26  26  22  22  11  11   6   6
 192 192 187 187 180 180   . 176 176 166 166 157 157 144 144 135 135 122 122 113 113 104 104  97  97  86  86  78  78  64  64  56  56  42  42  36  36  26  26  22  22  11  11   6   6
 192 192 187 187 181 181   . 175 175 166 166 157 157 144 144 135 135 122 122 113 113 104 104  97  97  87  87  77  77  65  65  55  55  43  43  36  36  27  27  21  21  11  11   6   6
 192 192 186 186   .   .   .   .   . 166 166 156 156 144 144 134 134 122 122 113   .   .   .   .   .  87  87  77  77  65  65  55  55  43  43  35   .   .   .   .   .  11  11   6   6
 192 192 186 186   .   .   .   .   . 166 166 156 156 144 144 134 134 122 122 113   .   .   .   .   .  87  87  77  77  65  65  55  55  43  43  35   .   .   .   .   .  12  12   5   5
 193 193 186 186   .   .   .   .   . 167 167 156 156 145 145 134 134 123 123 113   .   .   .   .   .  87  87  77  77  65  65  55  55  43  43  35   .   .   .   .   .  12  12   5   5
 193 193 186 186   .   .   .   .   . 167 167 156 156 145 145 134 134 123 123 113   .   .   .   .   .  88  88  76  76  66  66  54  54  44  44  35   .   .   .   .   .  12  12   5   5
 193 193 185 185   .   .   .   .   . 167 167 155 155 145 145 133 133 123 123 112   .   .   .   .   .  88  88  76  76  66  66  54  54  44  44  35   .   .   .   .   .  12  12   5   5
 193 193 185 185 181 181   . 175 175 167 167 155 155 145 145 133 133 123 123 112 112 104 104  97  97  88  88  76  76  66  66  54  54  44  44  35  35  27  27  21  21  13  13   4   4
 194 194 185 185 181 181   . 175 175 168 168 155 155 146 146 133 133 124 124 112 112 105 105  96  96  88  88  76  76  66  66  54  54  44  44  35  34  27  27  21  21  13  13   4   4
 194 194 185 185 181 181   . 175 175 168 168 155 155 146 146 133 133 124 124 112 112 105 105  96  96  89  89  75  75  67  67  53  53  45  45  34  34  27  27  21  21  13  13   4   4
 194 194 184 184 182 182   . 174 174 168 168 154 154 146 146 132 132 124 124 112 111 105 105  96  96  89  89  75  75  67  67  53  53  45  45  34  34  28  28  20  20  13  13   4   4
 194 194 184 184 182 182   . 174 174 168 168 154 154 146 146 132 132 124 124 111 111 105 105  96  96  89  89  75  75  67  67  53  53  45  45  34  34  28  28  20  20  14  14   3   3
 195 195 184 184 182 182   . 174 174 169 169 154 154 147 147 132 132 125 125 111 111 106 106  95  95  89  89  75  75  67  67  53  53  45  45  34  33  28  28  20  20  14  14   3   3
 195 195 184 184 182 182   . 174 174 169 169 154 154 147 147 132 132 125 125 111 111 106 106  95  95  90  90  74  74  68  68  52  52  46  46  33  33  28  28  20  20  14  14   3   3
 195 195 183 183 183 183   . 173 173 169 169 153 153 147 147 131 131 125 125 111 110 106 106  95  95  90  90  74  74  68  68  52  52  46  46  33  33  29  29  19  19  14  14   3   3
 195 195 183 183 183 183   . 173 173 169 169 153 153 147 147 131 131 125 125 110 110 106 106  95  95  90  90  74  74  68  68  52  52  46  46  33  33  29  29  19  19  15  15   2   2
   .   .   .   .   .   .   . 173 173 170 170 153 153 148 148 131 131 126 126 110 110 107 107  94  94  90  90  74  74  68  68  52  52  46  46  33  32  29  29  19  19  15  15   2   2
   .   .   .   .   .   .   . 173 173 170 170 153 153 148 148 131 131 126 126 110 110 107 107  94  94  91  91  73  73  69  69  51  51  47  47  32  32  29  29  19  19  15  15   2   2
   .   .   .   .   .   .   . 172 172 170 170 152 152 148 148 130 130 126 126 110   .   .   .   .   .  91  91  73  73  69  69  51  51  47  47  32   .   .   .   .   .  15  15   2   2
   .   .   .   .   .   .   .   .   . 170 170 152 152 148 148 130 130 126 126 109   .   .   .   .   .  91  91  73  73  69  69  51  51  47  47  32   .   .   .   .   .  16  16   1   1
   .   .   .   .   .   .   .   .   . 171 171 152 152 149 149 130 130 127 127 109   .   .   .   .   .  91  91  73  73  69  69  51  51  47  47  32   .   .   .   .   .  16  16   1   1
   .   .   .   .   .   .   .   .   . 171 171 152 152 149 149 130 130 127 127 109   .   .   .   .   .  92  92  72  72  70  70  50  50  48  48  32   .   .   .   .   .  16  16   1   1
   .   .   .   .   .   .   .   .   . 171 171 151 151 149 149 129 129 127 127 109   .   .   .   .   .  92  92  72  72  70  70  50  50  48  48  32   .   .   .   .   .  16  16   1   1
   .   .   .   .   .   .   .   .   . 171 171 151 151 149 149 129 129 127 127 109 109 107 107  94  94  92  92  72  72  70  70  50  50  48  48  31  31  30  30  18  18  17  17   0   0
   .   .   .   .   .   .   .   .   . 172 172 151 151 150 150 129 129 128 128 109 109 107 107  94  94  92  92  72  72  70  70  50  50  48  48  31  31  30  30  18  18  17  17   0   0
   .   .   .   .   .   .   .   .   . 172 172 151 151 150 150 129 129 128 128 108 108 108 108  93  93  93  93  71  71  71  71  49  49  49  49  31  31  30  30  18  18  17  17   0   0
   .   .   .   .   .   .   .   .   . 172 172 150 150 150 150 128 128 128 128 108 108 108 108  93  93  93  93  71  71  71  71  49  49  49  49  31  31  30  30  18  18  17  17   0   0
)";
// The same 45 x 45 cells as the codeword table above, with '.' in the same places. For codeword 39
// the digits read 7 and 6 in row 7 at columns 36 and 35, then 5, 4, 3, 2, 1, 0 down column 33,
// which confirms that the single column is filled from the top.
constexpr char kVersion7Bits[] = R"(
.........0123012301236701234523455...........
.........6745674567454523016701674...........
.........4567456745672345670167013...........
.........2301230123010167452345232...........
.........01230123012.....234523451...........
.........67456745673.....016701670...........
.............................................
.........45674567454.....670167016767........
.........23012301235.....452345234501........
012323.45012301230167670123452345232323456701
674501.67674567456701452301670167014501674523
456767.01456745674523234567016701676767012345
230145.23230123012345016745234523450145230167
012323.45012301230167670123452345232323456701
674501.67674567456701452301670167014501674523
456767.01456745674523234567016701676767012345
230145.23230123012345016745234523450145230167
012323.45012301230167670123452345232323456701
674501.67674567456701452301670167014501674523
456767.01456745674523234567016701676767012345
2301.....23012301234.....45234523450.....0167
0123.....01230123015.....23452345231.....6701
6745.....67456745676.....01670167012.....4523
4567.....45674567457.....67016701673.....2345
2301.....23012301230.....45234523454.....0167
012345.23012301230112016723452345235645236701
674523.45674567456734670101670167017023454523
456701.67456745674556452367016701671201672345
230167.01230123012370234545234523453467010167
012345.23012301230112016723452345235645236701
674523.45674567456734670101670167017023454523
456701.67456745674556452367016701671201672345
230167.01230123012370234545234523453467010167
012345.23012301230112016723452345235645236701
.......45674567456734670101670167017023454523
.......67456745674556452367016701671201672345
.......0123012301237.....45234523453.....0167
.........01230123010.....23452345234.....6701
.........67456745671.....01670167015.....4523
.........45674567452.....67016701676.....2345
.........23012301233.....45234523457.....0167
.........012301230145234523452345230167016701
.........674567456767016701670167012345234523
.........456745674501670167016701674523452345
.........230123012323452345234523456701670167
)";

// The position in the bit stream that each cell takes, x * s + y, written
// out: 8 * codeword + 7 - bit; -1 for the cells marked '.'.
std::vector<int> WrittenOrder(int s, const char *codewords, const char *bits) {
    // The tables are read row by row but stored column by column, as x * s + y, the index that the
    // placement readers below use too. Cells start at -1, so a '.' needs no write of its own.
    std::vector<int> order(static_cast<size_t>(s * s), -1);
    // The codeword numbers are taken as words split at white space, so their padding and line ends
    // do not matter. The bits have to be taken as whole lines, since their digits stand side by
    // side.
    std::istringstream words(codewords);
    std::istringstream lines(bits);
    std::string line;
    // The raw string opens with a line break right after its parenthesis. Without this read, row 0
    // would get the empty line and every later row the digits of the row above it. The word stream
    // skips the break by itself.
    std::getline(lines, line);  // the empty first line
    for (int y = 0; y < s; ++y) {
        std::getline(lines, line);
        // A digit's position in the line is its column, so a character dropped or added in the
        // table would shift the rest of the row. The length check names the row where that
        // happened.
        EXPECT_EQ(line.size(), static_cast<size_t>(s)) << "row " << y;
        for (int x = 0; x < s; ++x) {
            std::string word;
            words >> word;
            // The codeword table decides which cells are free. The skip has to come before the
            // conversion, because std::stoi throws on a lone dot.
            if (word == ".") continue;
            // Bit 7 of a codeword comes first in the stream, hence 7 - bit. In version 1 the
            // bottom-right cell gives 8 * 0 + 7 - 7 = 0, and the cell at x 0, y 12, with codeword
            // 25 and bit 0, gives 8 * 25 + 7 - 0 = 207, the last of 208 positions.
            order[static_cast<size_t>(x * s + y)] = 8 * std::stoi(word) + 7 - (line[static_cast<size_t>(x)] - '0');
        }
    }
    return order;
}

// The position in the stream of the bit that each cell takes under a
// placement: the stream bits 0 .. bits - 1 are placed with bit k holding bit
// j of k + 1, for each j, and the cells read back; dark(stream) gives the
// dark cells, x * s + y. Cells that take no bit come out as -1.
std::vector<int> PlacedOrder(int s, int bits, const std::function<std::vector<bool>(const std::vector<uint8_t> &)> &dark) {
    // Each cell collects a binary number here, one bit per round, so it has to start at 0. A cell
    // that is dark in no round stays 0.
    std::vector<int> order(static_cast<size_t>(s * s), 0);
    // There is one round for each binary digit of bits, the largest number that a position is
    // given. That makes 8 rounds for the 208 bits of version 1 and 11 for the 1568 of version 7,
    // instead of one placement per stream bit.
    for (int j = 0; (bits >> j) != 0; ++j) {
        std::vector<uint8_t> stream(static_cast<size_t>(bits));
        // Numbering from 1 keeps position 0 apart from a cell that takes no bit, since both would
        // otherwise stay light in every round. Position 4, for example, is numbered 5, binary 101:
        // its bit is set in rounds 0 and 2 and clear in round 1.
        for (int k = 0; k < bits; ++k) stream[static_cast<size_t>(k)] = static_cast<uint8_t>(((k + 1) >> j) & 1);
        const std::vector<bool> cells = dark(stream);
        // A dark cell in round j adds 2 to the power j. The cell holding position 4 collects 1 + 4
        // = 5. This relies on dark returning s * s cells in the order x * s + y, and on the same
        // cell taking the same stream position in each round.
        for (size_t c = 0; c < order.size(); ++c) order[c] |= static_cast<int>(cells[c]) << j;
    }
    // Takes back the 1 added when the stream was filled: 5 becomes position 4, and an untouched 0
    // becomes -1, the value that WrittenOrder gives to the cells marked '.'.
    for (int &k : order) --k;
    return order;
}

// The byte matrix's placement.
std::vector<bool> DarkAfterPlaceCodewordBits(uint16_t version, const std::vector<uint8_t> &stream) {
    // The text is only there to make a request; the bits placed below come from stream.
    const QREncodeParams p = MakeRequest("x", version);
    const int s = SymbolSide(version);
    auto ws = MakeWorkspace();
    // With a light background, a cell that neither of the next two calls writes reads as not dark
    // and ends as -1, whatever the new workspace held.
    std::fill(std::begin(ws->matrix), std::end(ws->matrix), kModuleLight);
    DrawFunctionPatterns(p, *ws, kFunctionDark, kFunctionLight);
    // The stream goes in as it is, one byte of 0 or 1 for each bit, and the length is a number of
    // bits. The bit line version below has to pack the same stream into codewords first.
    PlaceCodewordBits(p, *ws, kModuleDark, kModuleLight, stream.data(), static_cast<uint32_t>(stream.size()));
    std::vector<bool> dark(static_cast<size_t>(s * s));
    for (int x = 0; x < s; ++x) {
        // The function patterns are drawn with kFunctionDark and kFunctionLight. Comparing with
        // kModuleDark alone must leave them false here, because the test expects -1 for them,
        // exactly as in the written order.
        for (int y = 0; y < s; ++y) dark[static_cast<size_t>(x * s + y)] = Cell(ws->matrix, x, y) == kModuleDark;
    }
    return dark;
}

// The bit lines' placement, through BuildModulePlanes with mask 0, which is
// undone on the cells that take bits (the others are not read).
std::vector<bool> DarkAfterBuildModulePlanes(uint16_t version, const std::vector<uint8_t> &stream, CpuPath path) {
    QREncodeParams p = MakeRequest("x", version);
    // A fixed mask keeps the result independent of any scoring: with the automatic choice, each
    // round's stream could end up under a different mask and the undoing below would not fit.
    p.maskPattern = 0;
    const int s = SymbolSide(version);
    auto ws = MakeWorkspace();
    // The next loop only sets bits with |=, so whatever is in the array beforehand would show up
    // as extra stream bits.
    std::fill(std::begin(ws->codewords), std::end(ws->codewords), 0);
    // Packs the stream with the first bit of each codeword in its highest place, matching the
    // tables. Stream bit 10 goes to codeword 10 / 8 = 1, at bit 7 - 2 = 5.
    for (size_t k = 0; k < stream.size(); ++k) ws->codewords[k / 8] |= static_cast<uint8_t>(stream[k] << (7 - k % 8));
    // The division is exact for the two versions tested: 208 / 8 = 26 and 1568 / 8 = 196. A length
    // that is not a multiple of 8 would lose its last bits from the count.
    ws->codewordCount = static_cast<int32_t>(stream.size() / 8);
    // EXPECT rather than ASSERT because a fatal assertion needs a function that returns void.
    // After a failure the cells are still read, and the comparison in the test reports them as
    // well.
    EXPECT_EQ(BuildModulePlanes(p, *ws, path), kResultOk);
    std::vector<bool> dark(static_cast<size_t>(s * s));
    for (int x = 0; x < s; ++x) {
        for (int y = 0; y < s; ++y) {
            // Bit lines are stored by row, with column x at bit x % 64 of word x / 64, so the
            // lowest bit is the leftmost cell. The result is turned back to the column order x * s
            // + y.
            const bool bit = (ws->darkCells.rows[y][x / 64] >> (x % 64)) & 1;
            // On two bools, != is an exclusive or: where the mask condition holds, the module was
            // inverted and is inverted back. MaskCondition takes the row before the column, the
            // reverse of the cell index.
            dark[static_cast<size_t>(x * s + y)] = bit != MaskCondition(0, y, x);
        }
    }
    return dark;
}

}  // namespace

// Turns each pair of tables into stream positions, checks their number against the library, and
// then compares both placements with them. The byte matrix has to agree on all cells, the bit
// lines on the cells that take bits.
TEST(CodewordPlacement, BothPlacementsFollowTheWrittenOrder) {
    struct Case {
        uint16_t version;
        const char *codewords, *bits;
    };
    // The two versions complement each other: version 1 has no alignment patterns and no version
    // information, while version 7 is the smallest with version information and also has alignment
    // patterns in the path of the codewords.
    for (const Case &c : {Case{1, kVersion1Codewords, kVersion1Bits}, Case{7, kVersion7Codewords, kVersion7Bits}}) {
        const int s = SymbolSide(c.version);
        const std::vector<int> written = WrittenOrder(s, c.codewords, c.bits);
        // Counts the free cells, those not left at -1. This is the stream length for the
        // placements below.
        const int bits = static_cast<int>(std::count_if(written.begin(), written.end(), [](int k) { return k >= 0; }));
        // A fatal check, since a wrong count would size every stream wrongly and make the
        // comparisons that follow meaningless.
        ASSERT_EQ(bits, DataModules(c.version));
        // Whole vectors are compared, -1 entries included, so a codeword bit written over a
        // function pattern or a reserved area fails here too.
        EXPECT_EQ(PlacedOrder(s, bits, [&](const std::vector<uint8_t> &stream) {
                      return DarkAfterPlaceCodewordBits(c.version, stream);
                  }),
                  written)
            << "PlaceCodewordBits, version " << c.version;
        // Only BuildModulePlanes takes a processor path, so the byte matrix is checked once per
        // version and the bit lines once per path.
        for (CpuPath path : RunnablePaths()) {
            const std::vector<int> placed = PlacedOrder(s, bits, [&](const std::vector<uint8_t> &stream) {
                return DarkAfterBuildModulePlanes(c.version, stream, path);
            });
            int differing = 0;
            // Cells outside the codeword area are passed over. They were never masked as data, so
            // undoing mask 0 on them gives values that say nothing about the placement.
            for (size_t cell = 0; cell < written.size(); ++cell) differing += written[cell] >= 0 && placed[cell] != written[cell];
            EXPECT_EQ(differing, 0) << "BuildModulePlanes, version " << c.version << " path " << CpuPathName(path);
        }
    }
}

// Both builders start from the same codewords and must end with the same mask and the same dark
// cells. Unlike the placement test, this one also covers the function patterns and the masking, in
// every version.
TEST(BuildModulePlanes, EqualsTheByteMatrixOfBuildModuleMatrix) {
    for (uint16_t version = 1; version <= kMaxVersion; ++version) {
        const int s = SymbolSide(version);
        for (uint16_t level = 0; level < 4; ++level) {
            // Bytes that fill most of the symbol as one byte segment, different
            // for each symbol.
            std::string data;
            // Level stays below 8, so no two symbols share a seed; version 7 at level 2 starts
            // from 58. The data is the same on every run, and a failure can be repeated from the
            // version and level in its message.
            uint32_t seed = version * 8u + level;
            // The capacity is in bits, and the division rounds down to whole bytes. A capacity of
            // 72 bits, for example, would give (72 - 20) / 8 = 6 characters.
            for (int i = 0; i < (kDataCapacityBits[level][version] - 20) / 8; ++i) {
                // The shift binds tighter than the |, so the top 7 bits of the new seed are taken
                // and the high bit is then set, giving bytes from 0x80 to 0xFF. Unsigned overflow
                // wraps as intended: seed 8 becomes 238199713, whose top 7 bits are 7, so the
                // first byte is 0x87.
                data += static_cast<char>(0x80 | (seed = seed * 1103515245u + 12345u) >> 25);
            }
            // The upper bound is included: the last round asks for the automatic choice, after the
            // fixed masks.
            for (uint16_t mask = 0; mask <= kMaskPatternAuto; ++mask) {
                for (CpuPath path : kCpuPaths) {
                    // The automatic choice runs on each path that the processor supports, a fixed
                    // mask only on the path that SelectCpuPath returns.
                    if (!CpuCanRun(path) || (mask != kMaskPatternAuto && path != SelectCpuPath())) continue;
                    QREncodeParams plain = MakeRequest(data, version, level);
                    plain.maskPattern = mask;
                    // Copied while maskPattern still holds the requested value. If it were copied
                    // after BuildModuleMatrix, the automatic case would hand over the mask already
                    // chosen and the second builder's own choice would go untested.
                    QREncodeParams planes = plain;
                    auto bytes = MakeWorkspace();
                    ASSERT_EQ(BuildDataCodewords(plain, *bytes, path), kResultOk);
                    // The copy has to be made after the codewords are built and before the matrix
                    // is, so that both builders get the same codewords and neither finds the
                    // other's output in its workspace.
                    auto bits = std::make_unique<MatrixWorkspace>(*bytes);
                    ASSERT_EQ(BuildModuleMatrix(plain, *bytes, path), kResultOk);
                    ASSERT_EQ(BuildModulePlanes(planes, *bits, path), kResultOk);
                    // Checked apart from the cells: when the automatic choices differ, the cell
                    // count below fails as well, and this message shows that the mask is the
                    // cause.
                    EXPECT_EQ(planes.maskPattern, plain.maskPattern) << "version " << version << " level " << level;
                    int differing = 0;
                    for (int y = 0; y < s; ++y) {
                        // Runs over the full width of the stored line, past the symbol's side. In
                        // version 1, for instance, bits 21 to 63 of the first word and any later
                        // words have to be 0.
                        for (int x = 0; x < kLineWords * 64; ++x) {
                            const bool dark = (bits->darkCells.rows[y][x / 64] >> (x % 64)) & 1;
                            // The test x < s comes first, so the byte matrix is not read beyond
                            // the symbol and the expected value there is light.
                            differing += dark != (x < s && Cell(bytes->matrix, x, y) == kModuleDark);
                        }
                    }
                    // One count per symbol, mask and path keeps a broken build from printing a
                    // line for each cell, and the loops go on to show which other combinations
                    // fail.
                    EXPECT_EQ(differing, 0) << "version " << version << " level " << level << " mask " << mask
                                            << " path " << CpuPathName(path);
                }
            }
        }
    }
}
