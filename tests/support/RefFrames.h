// Request and answer frames written out independently of the codec, for the protocol tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::initializer_list<unsigned char>;

inline std::string Raw(Bytes bytes) {
  std::string s;
  for (unsigned char b : bytes) s += static_cast<char>(b);
  return s;
}

// ---- an independent formulation of the request frame

// Addresses counted in groups of fifteen from 1: group 0 under STX, group k under k + 6.
inline std::vector<unsigned char> RefAddress(unsigned addr) {
  const unsigned group = (addr - 1) / 15;
  const unsigned char ch = static_cast<unsigned char>(0x21 + (addr - 1) % 15);
  return {static_cast<unsigned char>(group == 0 ? 0x02 : group + 6), ch,
          static_cast<unsigned char>(0x7F - ch)};
}

// The checksum as the XOR of the bytes it covers: address character, command, first ETX.
inline std::string RefFrame(const std::string& command, unsigned addr) {
  std::vector<unsigned char> f{0x7F};
  unsigned char cs = 0;
  if (addr == 0) {
    f.push_back(0x02);
  } else {
    const auto a = RefAddress(addr);
    f.insert(f.end(), a.begin(), a.end());
    cs ^= a[1];
  }
  for (char c : command) {
    const auto b = static_cast<unsigned char>(c);
    f.push_back(b);
    f.push_back(static_cast<unsigned char>(0x7F ^ (b & 0x7F)));
    cs ^= b;
  }
  f.push_back(0x03);
  f.push_back(0x03);
  cs ^= 0x03;
  f.push_back(cs | 0x40);
  return std::string(f.begin(), f.end());
}

inline std::string RefCode(unsigned code) {
  code &= 0xFF;
  if (code < 94) return std::string(1, static_cast<char>(code));
  return "^" + std::string(1, static_cast<char>(code - 46));
}

inline std::string RefHoseText(std::uint32_t id, unsigned number) {
  char buf[32];
  if (id <= 99999) {
    std::snprintf(buf, sizeof buf, "]%05u%03u", static_cast<unsigned>(id), number);
  } else {
    char ten[16];
    std::snprintf(ten, sizeof ten, "%010u", static_cast<unsigned>(id));
    std::snprintf(buf, sizeof buf, "]%.5s%03u%s", ten, number, ten + 5);
  }
  return buf;
}

// An answer frame as the device sends it; the bytes after each data byte are
// not examined, so they are filled with something other than the complement.
inline std::string DataFrame(const std::string& data, unsigned char filler = 0x55) {
  std::string f = Raw({0x7F, 0x02});
  unsigned char cs = 0;
  for (char c : data) {
    f += c;
    f += static_cast<char>(filler);
    cs ^= static_cast<unsigned char>(c);
  }
  f += Raw({0x03, 0x03});
  cs ^= 0x03;
  f += static_cast<char>(cs | 0x40);
  return f;
}

inline std::vector<std::string> RefFrames(std::initializer_list<std::string> texts, unsigned addr) {
  std::vector<std::string> v;
  for (const auto& t : texts) v.push_back(RefFrame(t, addr));
  return v;
}
