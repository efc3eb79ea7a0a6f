// d88put: writes the nine blocks back into a D88 image, into the very sectors
// d88cut cuts them from, all or nothing, by replacing the image atomically.
#pragma once

// The whole program:
// `d88put [--force] [--dry-run] [--image N] [--from DIR] IMAGE [NAME...]`.
// Returns the exit status: 0 the image was replaced (or already held every
// file; with --dry-run, the run would go ahead), 1 nothing was written or the
// replacement is not confirmed, 2 a usage error.
int D88PutMain(int argc, char* argv[]);
