// d88list: shows what a D88 file holds, image by image and track by track,
// and with --plan what each of d88cut's cuts gets from it and why a file is
// short or missing, with --map where on the tracks the cuts lie, and with
// --json all of it for scripts.
#pragma once

// The whole program:
// `d88list [--plan | --map [--color=WHEN]] [--json] [--image N] IMAGE...`.
// Returns the exit status, the worst of the files': 0 all is well, 1 a cut
// of the plan is not whole, 2 trouble.
int D88ListMain(int argc, char* argv[]);
