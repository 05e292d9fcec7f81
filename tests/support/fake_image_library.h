// A stand-in for the image library, for tests of the code that calls it. It
// behaves as VqImageRW does (two blocks from malloc, both released when
// either fails), counts its calls and blocks, and can refuse either block.
#pragma once

#include <cstdint>

struct FakeImageLibrary {
    int initCalls = 0;
    int createCalls = 0;
    int freeCalls = 0;
    bool failPixels = false;   // ImageCreate refuses the pixel block
    bool failPalette = false;  // ImageCreate refuses the palette block
    uint32_t lastPixelBytes = 0;
    uint32_t lastPaletteBytes = 0;
    int liveBlocks = 0;  // storage handed out and not yet released
};

// The state of the calling thread's fake; ResetFake() before each test.
FakeImageLibrary &Fake();
void ResetFake();
