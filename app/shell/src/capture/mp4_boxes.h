#pragma once

#include <filesystem>

#include "base/result.h"

namespace tovalin::capture {

// Cuts an MP4 that its encoder left unfinished back to the end of its last whole box, leaving out a
// fragment header without all of its media data. The encoder writes the file in fragments; one that
// it could not finish (a full disk, a killed encoder) keeps players, ffmpeg among them, from
// opening the whole file, although the fragments before it play. A file of whole boxes, or one that
// does not begin with a whole file-type box, is left as it is.
Status cut_to_whole_boxes(const std::filesystem::path& mp4);

}  // namespace tovalin::capture
