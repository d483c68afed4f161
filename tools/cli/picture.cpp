/*
 * Turns finished pictures and tables into files: a creator hands out a PendingFile, and the
 * matching commit call passes its bytes to one shared write loop, which commits only after the
 * last byte.
 */
#include "cli/picture.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "pngdump/pngfile.h"

namespace velkin::tool {

namespace {

Error WriteAll(PendingFile& file, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // write may accept fewer bytes than asked: if 6 of 10 go out, the next pass sends 4 from
    // offset 6.
    ssize_t n = write(file.Fd(), data + done, size - done);
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same range is retried.
      if (errno == EINTR) continue;
      return Errorf("%s: %s", file.Path(), std::strerror(errno));
    }
    done += size_t(n);
  }
  return file.Commit();
}

}  // namespace

Result<std::unique_ptr<PendingFile>> CreatePicture(const std::string& path) {
  std::string lower = path;
  // tolower is undefined for negative char values, hence the cast. Only the copy is lowered:
  // "A.PNG" passes and keeps its spelling.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!lower.ends_with(".png")) {
    return std::unexpected(Errorf("%s: the picture is written as PNG (use .png)", path));
  }
  return PendingFile::Create(path);
}

Result<std::unique_ptr<PendingFile>> CreateText(const std::string& path) {
  return PendingFile::Create(path);
}

Error CommitPicture(PendingFile& file, const image::RGBA& img) {
  // Encoding comes first, so a failure here returns with nothing written or committed.
  auto bytes = pngdump::EncodePNG(img);
  if (!bytes) return Errorf("%s: %v", file.Path(), bytes.error());
  return WriteAll(file, bytes->data(), bytes->size());
}

Error CommitText(PendingFile& file, std::string_view text) {
  return WriteAll(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace velkin::tool
