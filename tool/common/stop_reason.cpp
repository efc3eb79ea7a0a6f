#include "tool/common/stop_reason.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diskimage/d88_format.h"
#include "tool/common/console.h"

namespace {

// Text appended to a fixed buffer, cut short where it would overflow.
class Text {
 public:
  Text(char* buffer, std::size_t capacity) : out(buffer), size(capacity) {
    if (size > 0) out[0] = '\0';
  }

  D88_PRINTF(2, 3) void Add(const char* format, ...) {
    if (used >= size) return;
    va_list args;
    va_start(args, format);
    const int wrote = std::vsnprintf(out + used, size - used, format, args);
    va_end(args);
    if (wrote > 0) used += static_cast<std::size_t>(wrote);
  }

 private:
  char* out;
  std::size_t size;
  std::size_t used = 0;
};

void AddId(Text& text, std::int32_t n, const RunEnd& end) {
  text.Add("%d/%d/%d/%d", static_cast<int>(end.c), static_cast<int>(end.h), static_cast<int>(end.r),
           static_cast<int>(n));
}

}  // namespace

void DescribeStop(const D88Reader& reader, std::int32_t n, const RunEnd& end, std::int32_t chunk,
                  char* out, std::size_t size) {
  Text text(out, size);
  const int track = static_cast<int>(end.track);
  if (reader.GetImageCount() == 0) {
    text.Add("the file holds no disk image");
    return;
  }
  switch (end.place.lookup) {
    case SectorLookup::kFound:
      AddId(text, n, end);
      if (end.place.dataSize < chunk) {
        text.Add(" holds only %d bytes", static_cast<int>(end.place.dataSize));
      } else {
        text.Add(": the file ends inside its data, after %d bytes",
                 static_cast<int>(end.delivered));
      }
      return;
    case SectorLookup::kNoTrack:
      text.Add("track %d is outside the track table", track);
      return;
    case SectorLookup::kTrackAbsent:
      text.Add("track %d is absent", track);
      return;
    case SectorLookup::kTrackOutside: {
      const std::int32_t offset = reader.GetTrackOffset(end.track);
      const std::int32_t diskSize = reader.GetDiskSize();
      if (diskSize < 0) {
        text.Add("track %d: the disk size 0x%lX is out of reach", track, Stored(diskSize));
      } else if (offset > diskSize) {
        text.Add("track %d starts at 0x%lX, past the disk size 0x%lX", track, Stored(offset),
                 Stored(diskSize));
      } else {
        text.Add("track %d starts at 0x%lX, out of reach", track, Stored(offset));
      }
      return;
    }
    case SectorLookup::kNotOnTrack:
      AddId(text, n, end);
      text.Add(" is not on track %d", track);
      return;
    case SectorLookup::kCountZero:
      if (end.place.record == 0) {
        text.Add("track %d's first record claims 0 sectors", track);
      } else {
        text.Add("track %d's record %d claims 0 sectors, before ", track,
                 static_cast<int>(end.place.record + 1));
        AddId(text, n, end);
      }
      return;
    case SectorLookup::kFileEnds: {
      const std::int32_t offset = reader.GetTrackOffset(end.track);
      // The offset counts from the start of the image the run read.
      const long long start = reader.GetImageOffset(reader.GetSelectedImage());
      if (end.place.record == 0 && start + static_cast<long long>(offset) >= reader.GetFileSize()) {
        text.Add("track %d starts at 0x%lX, past the end of the file", track, Stored(offset));
      } else {
        text.Add("the file ends inside a record header of track %d, before ", track);
        AddId(text, n, end);
      }
      return;
    }
    case SectorLookup::kRecordOutOfReach:
      text.Add("track %d runs out of reach, past 2 GiB, before ", track);
      AddId(text, n, end);
      return;
    case SectorLookup::kRefused:
      text.Add("size code %d is refused", static_cast<int>(n));
      return;
    case SectorLookup::kNoImage:
      text.Add("no disk image is selected");
      return;
    case SectorLookup::kReadError:
      text.Add("track %d cannot be read: %s", track, std::strerror(end.error));
      return;
  }
}

const char* BytesWord(long long count) { return count == 1 ? "byte" : "bytes"; }

void DescribeNoDisk(const ImageIdentity& identity, char* out, std::size_t size) {
  if (identity.verdict == HeaderVerdict::kNoHeader) {
    const long long fileSize = identity.fileSize;
    std::snprintf(out, size,
                  "not a D88 disk image: the file's %lld %s %s fewer than a %d-byte image header",
                  fileSize, BytesWord(fileSize), fileSize == 1 ? "is" : "are", kImageHeaderSize);
  } else {
    std::snprintf(out, size, "not a D88 disk image, by its header");
  }
}

void DescribeSuspect(const StoredRecord& record, char* out, std::size_t size) {
  Text text(out, size);
  text.Add("%u/%u/%u/%u ", record.c, record.h, record.r, record.n);
  if (record.deleted != 0) text.Add("has a deleted mark%s", record.status != 0 ? " and " : "");
  if (record.status != 0) {
    text.Add("was read with an error (status 0x%02X)", static_cast<unsigned>(record.status));
  }
}

bool DescribeMissingImage(const D88Reader& reader, std::int32_t image, char* out,
                          std::size_t size) {
  const std::int32_t images = reader.GetImageCount();
  if (image < images) return false;
  if (images == 0) {
    std::snprintf(out, size, "holds no disk image");
  } else {
    std::snprintf(out, size, "has only %d image%s", static_cast<int>(images),
                  images == 1 ? "" : "s");
  }
  return true;
}
