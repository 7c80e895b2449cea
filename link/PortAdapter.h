// What the system tells of the adapter behind a serial port: for the port list's tooltip, the
// terminal's line at each open, and the command line's port list.
#pragma once

#include <string>

#include "common/JsonValue.h"

// Texts are UTF-8 as the system gives them; empty where it tells nothing.
struct PortAdapter {
  std::string Port;  // as the system names it: ttyUSB0, COM3
  bool Usb = false;
  std::string VendorId;  // four hex digits, "0403"
  std::string ProductId;
  std::string Manufacturer;
  std::string Product;
  std::string Serial;
  std::string Driver;        // ftdi_sio, cdc_acm, serial8250; the driver's service on Windows
  std::string FriendlyName;  // Windows: "USB Serial Port (COM3)"
  int LatencyTimerMs = -1;   // an FTDI adapter's on Linux; -1 when none is told
};

// The adapter behind port (a name as the channel takes it, Windows-1251: ttyUSB0, /dev/ttyUSB0, a
// link to it, COM3). One function per platform, beside SystemPorts.
PortAdapter DescribeAdapter(const std::string& port);

// Linux: what sysRoot (/sys) tells of the terminal tty (ttyUSB0): the USB device above it (vendor
// and product, the manufacturer's and product's texts, the serial number), its driver and an
// FTDI adapter's latency timer (sysRoot/bus/usb-serial/devices/<tty>/latency_timer).
PortAdapter ReadSysAdapter(const std::string& tty, const std::string& sysRoot);

// One line for the operator (Windows-1251, control bytes escaped): "USB 0403:6001, FTDI,
// FT232R USB UART, серийный номер A50285BI, драйвер ftdi_sio, таймер задержки 16 мс"; "" when
// the system tells nothing.
std::string AdapterText(const PortAdapter& adapter);

// A latency timer of this many milliseconds or more holds every answer back noticeably.
inline constexpr int kSlowLatencyTimerMs = 16;
// What a slow latency timer costs at 4800 baud and how to lower it (Windows-1251); "" otherwise.
std::string AdapterHint(const PortAdapter& adapter);

// The adapter as one JSON object, every field present (null where the system tells nothing), the
// text and the hint included; valid UTF-8 whatever the system's texts hold.
JsonValue AdapterJson(const PortAdapter& adapter);
