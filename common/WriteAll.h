// Every byte handed to the system: the one write loop of the files written below the front ends.
#pragma once

#include <cstddef>
#include <string_view>

// A file as the system hands it out: a HANDLE on Windows, a descriptor elsewhere.
#ifdef _WIN32
using FileHandle = void*;
#else
using FileHandle = int;
#endif

// Writes bytes to file where it stands, going on after a short write (and, on POSIX, a signal).
// The system's number of the failure (errno; GetLastError() on Windows), 0 once every byte went
// out; a write that takes nothing counts as a full disk (ENOSPC, ERROR_DISK_FULL). done, when
// given, gets how many bytes went out, those of a failing write included: what a caller may have
// to cut off again.
int WriteAll(FileHandle file, std::string_view bytes, std::size_t* done = nullptr);
