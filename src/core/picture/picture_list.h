// The picture list as the show and the dialog use it: a line of tolva.ints
// may name a folder, which stands for the pictures under it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tolva {

// At most this many pictures come from one folder line.
inline constexpr std::size_t kMaxFolderPictures = 100000;

// Whether a name ends like a picture file tolva reads (.jpg .jpeg .jpe .bmp
// .png .webp .heic .heif .avif .jxl .gif, in any case). Files in a folder are chosen
// by name; each one's format is still told by its content when it is read.
bool HasPictureExtension(const std::string& name);

// Whether the line names a folder (a symbolic link to one counts: the user
// named it).
bool IsPictureFolder(const std::string& line);

// The list with every folder line replaced by the picture files under that
// folder, searched recursively, sorted by full path in byte order, at most
// `maxPerFolder` of them (the first in that order). Hidden entries (names
// starting with '.') are skipped and symbolic links to folders are not
// followed, so no link makes a loop; a symbolic link to a file counts as the
// file. A folder that cannot be read, or an empty one, gives no files; a
// line that is not a folder (a file, a missing name) stays as it is, so a
// list without folders comes back unchanged. Uses the names and the types
// of directory entries only: no picture file is opened.
std::vector<std::string> ExpandPictureList(const std::vector<std::string>& lines,
                                           std::size_t maxPerFolder = kMaxFolderPictures);

}  // namespace tolva
