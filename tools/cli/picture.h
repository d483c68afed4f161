// Output files of the picture commands: PNG pictures and text tables, each
// written to a temporary file beside its target and renamed into place only
// when complete, like the render's audio. The file is created before the
// work starts, so that an unwritable path costs nothing. [main thread]
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/image.h"
#include "cli/audio.h"

namespace velkin::tool {

// Errors: "%s: the picture is written as PNG (use .png)", and those of
// PendingFile::Create ("%s: cannot write: %s").
[[nodiscard]] Result<std::unique_ptr<PendingFile>> CreatePicture(const std::string& path);
// Any name; errors of PendingFile::Create.
[[nodiscard]] Result<std::unique_ptr<PendingFile>> CreateText(const std::string& path);

// Writes the whole content and puts the file in place. Error: "%s: %s".
[[nodiscard]] Error CommitPicture(PendingFile& file, const image::RGBA& img);
[[nodiscard]] Error CommitText(PendingFile& file, std::string_view text);

}  // namespace velkin::tool
