// Files written whole or not at all: a failure at any byte leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

// Writes bytes as the file at path (UTF-8): into a new file beside it, in the same folder, every
// write checked, flushed and synced to the disk, then renamed over path and the folder synced.
// On any failure before the rename the new file is removed, the old one stays exactly as it
// was, and error gets the system's reason with its number (SystemErrorText). A file this user may
// not write is not replaced. The new file keeps the old one's permissions; a symbolic link at path
// is followed, so the file it leads to is the one replaced. systemError, when given, gets the
// failure's number (0 on success).
bool WriteAtomicFile(const std::string& path, std::string_view bytes, std::string& error,
                     int* systemError = nullptr);
