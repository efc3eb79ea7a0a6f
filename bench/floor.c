/* The yardstick for d88cut: the same nine files from a standard 2D image
 * (16 sectors of 256 bytes per track, records stored in order), with no
 * lookup at all. One read of the whole file, then one open, write and close
 * per file. It is a measure of the least the job can cost, not a product. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "tests/plan_table.h"

enum { kHeader = 0x2B0, kRecord = 16 + 256, kTrack = 16 * kRecord };

static unsigned char image[1 << 20];
static unsigned char out[1 << 16]; /* more than any cut */

int main(int argc, char* argv[]) {
  if (argc != 2) return 1;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t size = read(fd, image, sizeof image);
  close(fd);
  for (int i = 0; i < kPlanRowCount; ++i) {
    /* Sector k of the run, counted from track 0 sector 1. */
    int first = kPlanRows[i].track * 16 + kPlanRows[i].r - 1;
    for (int k = 0; k < kPlanRows[i].sectors; ++k) {
      long at = kHeader + (long)(first + k) * kRecord + 16;
      for (int b = 0; b < 256; ++b) out[k * 256 + b] = at + b < size ? image[at + b] : 0;
    }
    printf("cutting ... %s\n", kPlanRows[i].name);
    int o = open(kPlanRows[i].name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (o < 0 || write(o, out, (size_t)kPlanRows[i].sectors * 256) < 0 || close(o) != 0) return 1;
  }
  return 0;
}
