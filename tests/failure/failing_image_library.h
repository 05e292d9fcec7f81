// An image library for tests that behaves as VqImageRW does (two blocks from
// malloc, both released when either fails) and can refuse either block.
#pragma once

#include <cstdint>

struct ImageLibraryDouble {
    bool failPixels = false;
    bool failPalette = false;
    int createCalls = 0;
    int liveBlocks = 0;  // blocks handed out and not yet released
};

// The state of the calling thread's image library; reset before each test.
ImageLibraryDouble &ImageLibrary();
