// A stand-in for the image library that counts calls and can refuse
// ImageCreate, for tests of the code that calls it.
#pragma once

#include <cstdint>

struct FakeImageLibrary {
    int initCalls = 0;
    int createCalls = 0;
    int freeCalls = 0;
    bool failCreate = false;
    uint32_t lastPixelBytes = 0;
    uint32_t lastPaletteBytes = 0;
    int liveBlocks = 0;  // storage handed out and not yet released
};

// The state of the calling thread's fake; Reset() before each test.
FakeImageLibrary &Fake();
void ResetFake();
