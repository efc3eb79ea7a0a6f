// d88list: shows what a D88 file holds, image by image and track by track,
// so a user can see why a cut found nothing.
#pragma once

// The whole program: `d88list IMAGE`. Returns the exit status.
int D88ListMain(int argc, char* argv[]);
