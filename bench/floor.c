/* The yardstick for d88cut: the same nine files from a standard 2D image
 * (16 sectors of 256 bytes per track, records stored in order), with no
 * lookup at all. One read of the whole file, then one open, write and close
 * per file. It is a measure of the least the job can cost, not a product. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum { kHeader = 0x2B0, kRecord = 16 + 256, kTrack = 16 * kRecord };

static unsigned char image[1 << 20];
static unsigned char out[16128];

int main(int argc, char* argv[]) {
  static const struct {
    const char* name;
    int track, sector, count;
  } slices[] = {
      {"PROG", 0, 2, 63},   {"DRIVER", 5, 1, 16}, {"SUBMUS", 17, 1, 16},
      {"MUS00", 72, 1, 16}, {"MUS01", 73, 1, 16}, {"MUS02", 74, 1, 16},
      {"MUS03", 75, 1, 8},  {"MUS04", 76, 1, 4},  {"MUS05", 77, 1, 12},
  };
  if (argc != 2) return 1;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t size = read(fd, image, sizeof image);
  close(fd);
  for (size_t i = 0; i < sizeof slices / sizeof slices[0]; ++i) {
    /* Sector k of the run, counted from track 0 sector 1. */
    int first = slices[i].track * 16 + slices[i].sector - 1;
    for (int k = 0; k < slices[i].count; ++k) {
      long at = kHeader + (long)(first + k) * kRecord + 16;
      for (int b = 0; b < 256; ++b) out[k * 256 + b] = at + b < size ? image[at + b] : 0;
    }
    printf("cutting ... %s\n", slices[i].name);
    int o = open(slices[i].name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (o < 0 || write(o, out, (size_t)slices[i].count * 256) < 0 || close(o) != 0) return 1;
  }
  return 0;
}
