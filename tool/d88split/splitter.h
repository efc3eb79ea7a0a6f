// d88split: writes each disk image of a D88 file as a D88 file of its own,
// holding that image's bytes exactly as stored.
#pragma once

// The whole program: `d88split [--force] IMAGE [DIR]`. Returns the exit
// status: 0 every image written, 1 a file not written, 2 a usage error.
int D88SplitMain(int argc, char* argv[]);
