// The platform's own serial port, which every program uses: termios on POSIX, Win32 on Windows.
#pragma once

#ifdef _WIN32
#include "link/Win32SerialPort.h"
using NativeSerialPort = Win32SerialPort;
#else
#include "link/PosixSerialPort.h"
using NativeSerialPort = PosixSerialPort;
#endif
