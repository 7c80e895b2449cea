// The journal's files on disk: a line appended whole and synced, a file read whole, a folder
// made. Paths are UTF-8; a failure gives the system's reason with its number (Windows-1251).
#pragma once

#include <string>

// Appends line and a line break to the file at path (created when missing) in one write, under a
// lock other programs appending the same way wait for, then syncs it to the disk. A file whose last
// line was cut short (a program killed mid-write, a full disk) gets a line break first, so that
// the new line starts a line of its own. On failure the file is cut back to its old length.
// Returns "" or the reason.
std::string AppendWholeLine(const std::string& path, const std::string& line);

// The whole file into text. A missing file gives exists = false and no error.
std::string ReadWholeFile(const std::string& path, std::string& text, bool& exists);

// The folder and every folder above it that is missing.
std::string MakeFolders(const std::string& path);
