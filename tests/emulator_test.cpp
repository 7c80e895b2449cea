// Tests of veldo-emu: its request framing and answers, its faults, and the process on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/EmuProcess.h"
#include "tools/emulator/EmuFiles.h"
#include "tools/emulator/EmuLine.h"

namespace {

// Blanks separate the hex pairs and are skipped, so pieces can be joined freely. A pair that does
// not start with a hex digit makes stoi throw, which fails the test.
std::string Bytes(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out += static_cast<char>(std::stoi(pair, nullptr, 16));
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string s;
  // Room for a blank, two digits and the terminating zero. The loop below takes unsigned chars, so
  // a byte from 80 up is not sign-extended into more digits.
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, s.empty() ? "%02X" : " %02X", b);
    s += buf;
  }
  return s;
}

// The tool's request framing, written out here independently of the emulator.
std::string Request(const std::string& text, int addr) {
  // Inverts the low seven bits: 57 becomes 28. Each address or text character is followed by this
  // complement.
  auto compl7 = [](unsigned char b) { return static_cast<char>(~b & 0x7F); };
  std::string f = "\x7F";
  if (addr == 0) {
    f += '\x02';
  } else {
    // Addresses run in groups of fifteen: 1 to 15 have lead 02, 16 to 30 have 07, 31 to 45 have
    // 08. The second character is 21 to 2F within the group, and multiples of 15 close a group. So
    // 16 gives 07 21, 30 gives 07 2F, and 255 gives 17 + 5 = 16 hex with 2F.
    const int lead = addr <= 15 ? 2 : addr % 15 ? addr / 15 + 6 : addr / 15 + 5;
    const int a = addr <= 15 ? 0x20 + addr : addr % 15 ? 0x20 + addr % 15 : 0x2F;
    f += {static_cast<char>(lead), static_cast<char>(a), compl7(static_cast<unsigned char>(a))};
  }
  for (char c : text) f += {c, compl7(static_cast<unsigned char>(c))};
  f += "\x03\x03";
  // The checksum XORs the characters without their complements, then one of the two ETX bytes, and
  // sets bit 40. For "6" at address 1: 21 ^ 36 ^ 03 = 14, and with 40 that is 54.
  unsigned char x = static_cast<unsigned char>(f[2]);
  for (std::size_t i = 4; i < f.size() - 1; i += 2) x ^= static_cast<unsigned char>(f[i]);
  return f + static_cast<char>(x | 0x40);
}

// The parser keeps a half-read frame between bytes, and one byte may complete several results, so
// these are gathered in the order they come.
std::vector<emu::Request> FeedAll(emu::RequestParser& p, const std::string& bytes) {
  std::vector<emu::Request> out;
  for (unsigned char b : bytes)
    for (emu::Request& r : p.Feed(b)) out.push_back(std::move(r));
  return out;
}

// Sends one request through a parser of its own, so whatever carries over between calls (stored
// values, faults still to come) lives in the Line. An empty result means that nobody answered.
std::optional<emu::Answer> Ask(emu::Line& line, const std::string& text, int addr) {
  emu::RequestParser p;
  const auto reqs = FeedAll(p, Request(text, addr));
  EXPECT_EQ(reqs.size(), 1u);
  // ASSERT cannot be used in a function that returns a value; at() throws instead when the parser
  // gave nothing.
  EXPECT_TRUE(reqs.at(0).Ok) << reqs.at(0).Error;
  return line.AnswerTo(reqs.at(0));
}

// The data text of a valid answer frame, or "<invalid>".
std::string DataOf(const emu::Answer& a) {
  const std::string& f = a.Bytes;
  const std::size_t n = f.size();
  // Five bytes are the least that hold the two leading bytes, both ETX and the checksum. This test
  // comes first, so that n - 3 cannot wrap around below.
  if (n < 5 || f[n - 3] != 3 || f[n - 2] != 3 ||
      static_cast<unsigned char>(f[n - 1]) != emu::Checksum(f, n - 1))
    return "<invalid>";
  std::string data;
  // Answers carry no address, so the data starts at index 2, and every second byte is a complement
  // to skip. The 15-byte frame of "12345" yields indexes 2, 4, 6, 8 and 10.
  for (std::size_t i = 2; i < n - 3; i += 2) data += f[i];
  return data;
}

// Literal frames check the parser against fixed bytes; the rows built by Request cover addresses
// at the edges of the groups of fifteen.
TEST(EmuFraming, knownFrames_decodeToAddressAndText) {
  struct Case {
    std::string hex;
    int addr;
    std::string text;
  } cases[] = {
      {"7F 02 57 28 31 4E 3F 40 03 03 5A", 0, "W1?"},
      {"7F 02 21 5E 36 49 03 03 54", 1, "6"},
      {"7F 07 21 5E 4E 31 43 3C 03 03 6F", 16, "NC"},
      {"7F 02 21 5E 4E 31 43 3C 03 03 6F", 1, "NC"},
      {Hex(Request("6", 15)), 15, "6"},
      {Hex(Request("6", 30)), 30, "6"},
      {Hex(Request("6", 31)), 31, "6"},
      {Hex(Request("6", 255)), 255, "6"},
      {Hex(Request("]12345000", 0)), 0, "]12345000"},
  };
  // Rows made by Request only show that the helper and the parser agree, so the helper itself is
  // pinned to literal bytes for one address.
  EXPECT_EQ(Hex(Request("6", 255)).substr(0, 14), "7F 16 2F 50 36");
  for (const Case& c : cases) {
    emu::RequestParser p;
    const auto reqs = FeedAll(p, Bytes(c.hex));
    ASSERT_EQ(reqs.size(), 1u) << c.hex;
    EXPECT_TRUE(reqs[0].Ok) << c.hex << ": " << reqs[0].Error;
    EXPECT_EQ(reqs[0].Addr, c.addr) << c.hex;
    EXPECT_EQ(reqs[0].Text, c.text) << c.hex;
  }
}

TEST(EmuFraming, brokenFrames_areRejected_andTheNextFrameStillCounts) {
  // A correct frame placed right behind each broken one, to show that the parser finds its footing
  // again.
  const std::string good = Request("6", 1);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"bad checksum", Bytes("7F 02 21 5E 36 49 03 03 55")},
      {"bad complement", Bytes("7F 02 21 5E 36 48 03 03 54")},
      {"bad address complement", Bytes("7F 02 21 5F 36 49 03 03 54")},
      {"lead byte 05", Bytes("7F 05 21 5E 36 49 03 03 54")},
      {"no address character after 07", Bytes("7F 07 36 49 03 03 54")},
      {"no second ETX", Bytes("7F 02 21 5E 36 49 03 36 54")},
      {"cut off by 7F", Bytes("7F 02 21 5E 36")},
  };
  for (const Case& c : cases) {
    emu::RequestParser p;
    // The two bytes in front are line noise outside any frame. In the "cut off" row the first byte
    // of the good frame is what ends the broken one, and it must also count as a new start.
    const auto reqs = FeedAll(p, Bytes("00 41") + c.bytes + good);
    ASSERT_FALSE(reqs.empty()) << c.what;
    // Only the first and the last result are looked at, so the parser may report more than one
    // fault for the same broken bytes.
    EXPECT_FALSE(reqs.front().Ok) << c.what;
    ASSERT_TRUE(reqs.back().Ok) << c.what;
    EXPECT_EQ(reqs.back().Text, "6") << c.what;
    emu::Line line(emu::DefaultDevices(), {});
    // A broken request must meet silence, not a short NAK.
    EXPECT_FALSE(line.AnswerTo(reqs.front())) << c.what;
  }
}

TEST(EmuAnswers, defaultDevice_answersEveryReadForm) {
  // "]" with an ID and 000 asks for a side's status: three digits of address and one of mode, so
  // "0021" is address 2, mode 1. The second side answers to the ID plus one. "6" returns two
  // counters of ten digits each. "N" lists parameter codes as characters, and the answer repeats
  // each code before its value: "@1C123" is code 64 = 1 and code 67 = 123.
  struct Case {
    std::string text;
    int addr;
    std::string data;  // "" means no answer at all, "NAK" the short answer
  } cases[] = {
      {"W1?", 0, "12345"},
      {"]12345000", 0, "0011"},
      {"]12346000", 0, "0021"},
      {"6", 1, "00012345670000000150"},
      {"6", 2, "00002500000000000005"},
      {"N@", 1, "@2"},
      {"N@C", 2, "@1C123"},
      {"NC", 1, "C123"},
      {"N2", 1, "21"},   // code 50 is the mode
      {"NA", 1, "NAK"},  // code 65: no value on this hose
      {"X", 1, "NAK"},
      {"6", 3, ""},
      {"]12344000", 0, ""},
      {"]1234500", 0, ""},
      {"W1?", 1, "NAK"},
  };
  for (const Case& c : cases) {
    // A new line for each row, so no row depends on what an earlier one left behind.
    emu::Line line(emu::DefaultDevices(), {});
    const auto a = Ask(line, c.text, c.addr);
    if (c.data.empty()) {
      EXPECT_FALSE(a) << c.text;
    } else if (c.data == "NAK") {
      ASSERT_TRUE(a) << c.text;
      EXPECT_EQ(Hex(a->Bytes), "15") << c.text;
    } else {
      ASSERT_TRUE(a) << c.text;
      EXPECT_EQ(DataOf(*a), c.data) << c.text;
      EXPECT_EQ(a->Text, c.data) << c.text;
    }
  }
  emu::Line line(emu::DefaultDevices(), {});
  // DataOf relies on the emulator's own Checksum, so one whole answer is compared byte by byte as
  // well.
  EXPECT_EQ(Hex(Ask(line, "W1?", 0)->Bytes), "7F 02 31 4E 32 4D 33 4C 34 4B 35 4A 03 03 72");
}

TEST(EmuAnswers, writes_changeWhatLaterReadsSee) {
  // All requests of this test go to one line, since each check reads what the writes before it
  // left. The short answers are 06 for a write that was done and 18 for one refused because of its
  // value.
  emu::Line line(emu::DefaultDevices(), {});
  EXPECT_EQ(Hex(Ask(line, "O@1", 1)->Bytes), "06");
  EXPECT_EQ(DataOf(*Ask(line, "N@", 1)), "@1");
  EXPECT_EQ(Hex(Ask(line, "O@12", 1)->Bytes), "18");  // code 64 is one character wide
  EXPECT_EQ(Hex(Ask(line, "O@x", 1)->Bytes), "18");
  // Neither refused write has touched the value stored by the first one.
  EXPECT_EQ(DataOf(*Ask(line, "N@", 1)), "@1");

  EXPECT_EQ(Hex(Ask(line, "O20", 2)->Bytes), "06");  // mode of hose 2 off
  EXPECT_EQ(DataOf(*Ask(line, "]12346000", 0)), "0020");

  // Digits other than 000 in the address place make this request a write: the side of ID 12345
  // moves to address 7. It then no longer answers at 1, and its counters are read at 7.
  EXPECT_EQ(Hex(Ask(line, "]12345007", 0)->Bytes), "06");
  EXPECT_EQ(DataOf(*Ask(line, "]12345000", 0)), "0071");
  EXPECT_FALSE(Ask(line, "6", 1));
  EXPECT_EQ(DataOf(*Ask(line, "6", 7)), "00012345670000000150");
  // 256 is past the highest address, 255, so the write is refused.
  EXPECT_EQ(Hex(Ask(line, "]12345256", 0)->Bytes), "18");
}

TEST(EmuAnswers, longIdAndCaretForm) {
  emu::Device d = emu::DefaultDevices().front();
  // An ID of more than five digits is split around the address field: 123456 travels as 00001,
  // then 000, then 23456. The second side is 123457 in the same form.
  d.Id = 123456;
  d.Hoses[0].Params[98] = "7";     // width 1, sent as "^" + "4"
  d.Hoses[0].Params[100] = "42";   // width 13
  d.Hoses[0].Params[110] = "abc";  // width 0: as stored
  emu::Line line({d}, {});
  EXPECT_EQ(DataOf(*Ask(line, "]0000100023456", 0)), "0011");
  EXPECT_EQ(DataOf(*Ask(line, "]0000100023457", 0)), "0021");
  EXPECT_FALSE(Ask(line, "]12345000", 0));
  // One caret covers the codes after it, each sent as the character 46 below the code: "4" is 98
  // and "6" is 100. The answer has the caret once, then "4" with 7 and "6" with 42 padded with
  // zeros to 13 digits.
  EXPECT_EQ(DataOf(*Ask(line, "N^46", 1)), "^476" + std::string("0000000000042"));
  EXPECT_EQ(DataOf(*Ask(line, "N^@", 1)), "^@abc");
  EXPECT_EQ(Hex(Ask(line, "O^45", 1)->Bytes), "06");
  EXPECT_EQ(DataOf(*Ask(line, "N^4", 1)), "^45");
}

TEST(EmuAnswers, severalDevices_collideOnIdRequest_butAnswerOneByOne) {
  std::vector<emu::Device> devices = emu::DefaultDevices();
  // The copy needs its own ID and its own addresses; otherwise the two devices would also clash on
  // requests meant for one side.
  devices.push_back(devices.front());
  devices[1].Id = 22222;
  devices[1].Hoses[0].Addr = 3;
  devices[1].Hoses[1].Addr = 4;
  emu::Line line(devices, {});
  const auto a = Ask(line, "W1?", 0);
  ASSERT_TRUE(a);
  // "W1?" names no device, so both answer at once and the mixed bytes must not pass as a frame.
  // Requests by ID or by address reach one side and stay readable.
  EXPECT_EQ(a->Kind, "collision");
  EXPECT_EQ(DataOf(*a), "<invalid>");
  EXPECT_EQ(DataOf(*Ask(line, "]22223000", 0)), "0041");
  EXPECT_EQ(DataOf(*Ask(line, "N@", 3)), "@2");

  emu::Faults faults;
  // A silent ID takes the whole device off the line: the collision is gone, and its first side
  // answers neither by ID nor at its address.
  faults.SilentIds = {12345};
  emu::Line oneSilent(devices, faults);
  EXPECT_EQ(DataOf(*Ask(oneSilent, "W1?", 0)), "22222");
  EXPECT_FALSE(Ask(oneSilent, "]12345000", 0));
  EXPECT_FALSE(Ask(oneSilent, "6", 1));
}

// Each row asks the same thing twice. A counted fault such as Garble = 1 must spoil the first
// answer and leave the second whole, while a fault by prefix or a two-byte form stays in force.
TEST(EmuFaults, eachFaultHitsOnlyItsAnswers) {
  struct Case {
    const char* what;
    emu::Faults faults;
    std::string text;
    int addr;
    std::string first;   // hex of the first answer
    std::string second;  // hex of the second answer
  };
  // Starts from default faults and lets the row's lambda set a field, so each row names only what
  // it changes. It is generic because each lambda has its own type.
  auto f = [](auto set) {
    emu::Faults x;
    set(x);
    return x;
  };
  // The undamaged answer to "W1?". Garbling turns its checksum 72 into 73, and a partial answer
  // stops after 7 of its 15 bytes.
  const std::string id = "7F 02 31 4E 32 4D 33 4C 34 4B 35 4A 03 03 72";
  const Case cases[] = {
      {"garble data", f([](auto& x) { x.Garble = 1; }), "W1?", 0,
       "7F 02 31 4E 32 4D 33 4C 34 4B 35 4A 03 03 73", id},
      {"partial data", f([](auto& x) { x.Partial = 1; }), "W1?", 0, "7F 02 31 4E 32 4D 33", id},
      {"garble ACK", f([](auto& x) { x.Garble = 1; }), "O@1", 1, "7F 46", "06"},
      {"partial ACK", f([](auto& x) { x.Partial = 1; }), "O@1", 1, "7F", "06"},
      {"garble twice", f([](auto& x) { x.Garble = 2; }), "O@1", 1, "7F 46", "7F 46"},
      {"NAK on O", f([](auto& x) { x.NakPrefixes = {"O"}; }), "O@1", 1, "15", "15"},
      {"NAK on O, N untouched", f([](auto& x) { x.NakPrefixes = {"O"}; }), "N@", 1,
       "7F 02 40 3F 32 4D 03 03 71", "7F 02 40 3F 32 4D 03 03 71"},
      {"CAN on N", f([](auto& x) { x.CanPrefixes = {"N"}; }), "N@", 1, "18", "18"},
      {"two-byte short answers", f([](auto& x) { x.TwoByteShort = true; }), "O@1", 1, "7F 06",
       "7F 06"},
      {"two-byte NAK", f([](auto& x) { x.TwoByteShort = true; }), "X", 1, "7F 15", "7F 15"},
  };
  for (const Case& c : cases) {
    emu::Line line(emu::DefaultDevices(), c.faults);
    // Both requests must go to the same line, because the number of faults still due is kept
    // there.
    const auto a1 = Ask(line, c.text, c.addr);
    const auto a2 = Ask(line, c.text, c.addr);
    ASSERT_TRUE(a1 && a2) << c.what;
    EXPECT_EQ(Hex(a1->Bytes), c.first) << c.what;
    EXPECT_EQ(Hex(a2->Bytes), c.second) << c.what;
  }
  // A write of an unstored code is acknowledged, yet reads still see the old value.
  emu::Faults unstored;
  unstored.UnstoredCodes = {64, 50};
  emu::Line forgetful(emu::DefaultDevices(), unstored);
  EXPECT_EQ(Hex(Ask(forgetful, "O@1", 1)->Bytes), "06");
  EXPECT_EQ(DataOf(*Ask(forgetful, "N@", 1)), "@2");
  EXPECT_EQ(Hex(Ask(forgetful, "O20", 1)->Bytes), "06");
  // The mode is parameter code 50 as well, so an unstored write of it must not show in the status
  // answer either.
  EXPECT_EQ(DataOf(*Ask(forgetful, "]12345000", 0)), "0011");
  EXPECT_EQ(Hex(Ask(forgetful, "O@12", 1)->Bytes), "18");   // a malformed write is still refused
  EXPECT_EQ(Hex(Ask(forgetful, "OC124", 1)->Bytes), "06");  // other codes are stored
  EXPECT_EQ(DataOf(*Ask(forgetful, "NC", 1)), "C124");

  // A refused write must not have been carried out.
  emu::Faults nak;
  nak.NakPrefixes = {"O"};
  emu::Line line(emu::DefaultDevices(), nak);
  Ask(line, "O@1", 1);
  EXPECT_EQ(DataOf(*Ask(line, "N@", 1)), "@2");
}

// --- the process on a pseudo-terminal

class RawPort {
 public:
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. Raw mode is
  // essential: by default a terminal would hold input until a line end, echo it back to the
  // emulator, and treat the frame bytes 03 and 7F as interrupt and erase.
  explicit RawPort(const std::string& path) : FFd(open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios t{};
    if (FFd >= 0 && tcgetattr(FFd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(FFd, TCSANOW, &t);
    }
  }
  // The object owns the descriptor, so leaving its scope closes the port; one test uses this to
  // close and reopen the line.
  ~RawPort() {
    if (FFd >= 0) close(FFd);
  }
  bool IsOpen() const { return FFd >= 0; }
  void Write(const std::string& bytes) {
    // A short write counts as a failure, because the emulator would then see a frame cut off.
    ASSERT_EQ(write(FFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits up to timeoutMs for bytes, then takes every byte that is there at that moment.
  std::string ReadWhatCame(int timeoutMs = 5000) {
    pollfd p{FFd, POLLIN, 0};
    int n = 0;
    // FIONREAD tells how many bytes are queued after the first has arrived, so the length of the
    // result shows how they were handed over. A timeout or an error gives an empty string.
    if (poll(&p, 1, timeoutMs) <= 0 || ioctl(FFd, FIONREAD, &n) != 0 || n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    const ssize_t got = read(FFd, out.data(), out.size());
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
  }
  // Reads until count bytes have come or timeoutMs has passed.
  std::string Read(std::size_t count, int timeoutMs = 5000) {
    std::string out;
    // The deadline is set once for the whole read, so bytes that trickle in cannot extend the
    // wait. The steady clock is not moved by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd p{FFd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[256];
      // Never takes more than was asked for, so later bytes stay queued for the next read. After a
      // timeout the result is simply shorter, and callers see it in the comparison.
      const ssize_t n = read(FFd, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  // Holds -1 when the open failed; IsOpen and the destructor rely on that.
  int FFd;
};

// The station's controller asks every side in turn: its status by ID, then its counters at its
// address; the next request waits for the exchange before it to end, and a period more.
TEST(EmuMasterPoll, cycle_statusAndCountersOfEverySide_oneExchangeAtATime) {
  std::vector<emu::Device> devices = emu::DefaultDevices();
  emu::Device second = devices[0];
  // A ten-digit ID, so its status requests take the long form: 12345, 000, 67890, and 67891 for
  // the second side.
  second.Id = 1234567890;
  second.Hoses[0].Addr = 200;
  second.Hoses[1].Addr = 201;
  devices.push_back(second);
  // The argument is the pause between the end of one exchange and the start of the next, in the
  // same unit as the times given to Ended. The first request is due at time 0.
  emu::MasterPoll poll(50000000);
  EXPECT_EQ(poll.NextAt(), 0);
  // Two devices with two sides make eight exchanges; the ninth row repeats the first to show that
  // the cycle starts over.
  const struct {
    int addr;
    const char* text;
  } expected[] = {{0, "]12345000"},      {1, "6"},   {0, "]12346000"},      {2, "6"},
                  {0, "]1234500067890"}, {200, "6"}, {0, "]1234500067891"}, {201, "6"},
                  {0, "]12345000"}};
  std::int64_t now = 0;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    ASSERT_GE(poll.NextAt(), 0);
    // The test acts as the clock and jumps to the moment the poll names, so nothing here waits in
    // real time.
    now = poll.NextAt();
    const emu::Request r = poll.Start(devices);
    EXPECT_EQ(poll.NextAt(), -1);  // nothing more until this exchange ends
    EXPECT_EQ(r.Addr, e.addr);
    EXPECT_EQ(r.Text, e.text);
    // The frame is the one the tool would send, and the emulator's own parser takes it.
    EXPECT_EQ(r.Bytes, Request(e.text, e.addr));
    emu::RequestParser parser;
    std::vector<emu::Request> parsed;
    for (unsigned char b : r.Bytes)
      for (emu::Request& p : parser.Feed(b)) parsed.push_back(p);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0].Ok);
    // The exchange is said to last 7000000, and the pause counts from its end, not from its start:
    // the first ends at 7000000, so the second is due at 57000000.
    poll.Ended(now + 7000000);
    EXPECT_EQ(poll.NextAt(), now + 7000000 + 50000000);
  }
}

TEST(EmuProcess, echoLatencyAndLink_onATerminal) {
  // The process ID in the name keeps test processes running at the same time from using one link.
  const std::string link = "/tmp/veldo-emu-test-link-" + std::to_string(getpid());
  EmuProcess emu({"--echo", "--latency", "30", "--link", link});
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const std::string request = Request("W1?", 0);
  const std::string answer = Bytes("7F 02 31 4E 32 4D 33 4C 34 4B 35 4A 03 03 72");
  {
    RawPort port(link);
    ASSERT_TRUE(port.IsOpen());
    port.Write(request);
    // With --echo the request itself comes back ahead of the answer, so both are read and compared
    // in that order.
    EXPECT_EQ(Hex(port.Read(request.size() + answer.size())), Hex(request + answer));
  }
  // The port closed and opened again: the line is still there.
  RawPort port(emu.SlavePath());
  // Two requests in one write: the first gets only its echo, the second an answer. The emulator
  // must separate them by their framing alone.
  const std::string echoed = Request("6", 9) + Request("N@", 2);  // nobody has address 9
  port.Write(echoed);
  const std::string expected = echoed + emu::DataFrame("@1");
  EXPECT_EQ(Hex(port.Read(expected.size())), Hex(expected));
  // Five entries: the ID request and its answer, the unanswered request to address 9, then the
  // request to address 2 and its answer.
  ASSERT_TRUE(emu.WaitForTrace(5));
  const auto t = emu.Trace();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_TRUE(t[0].Rx);
  EXPECT_EQ(t[0].Text, "W1?");
  EXPECT_EQ(t[0].Bytes, request);
  EXPECT_FALSE(t[1].Rx);
  EXPECT_EQ(t[1].Bytes, answer);
  EXPECT_EQ(t[1].Kind, "data");
  // Trace times are in microseconds, so a latency of 30 ms means at least 30000 between the end of
  // the request and the first byte of the answer. A busy machine can only make it longer.
  EXPECT_GE(t[1].T0 - t[0].T1, 30000);
  EXPECT_EQ(t[2].Addr, 9);
  EXPECT_TRUE(t[3].Rx);
  EXPECT_EQ(t[4].Text, "@1");

  EXPECT_EQ(emu.Stop(), 0);
  struct stat st {};
  // lstat looks at the link itself; stat would also fail on a link whose terminal is gone and so
  // would miss a leftover.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the emulator";
}

TEST(EmuProcess, pace_sendsAtLineSpeed) {
  EmuProcess emu({"--pace"});
  ASSERT_TRUE(emu.Running()) << emu.Error();
  RawPort port(emu.SlavePath());
  port.Write(Request("6", 1));
  // Two leading bytes, 20 digits with their complements, two ETX and the checksum: 2 + 40 + 3 =
  // 45.
  EXPECT_EQ(port.Read(45).size(), 45u);
  ASSERT_TRUE(emu.WaitForTrace(2));
  const EmuEntry a = emu.Trace().at(1);
  // 44 gaps of 11 bits at 4800 baud, less one for a late first byte; only a lower bound.
  EXPECT_GE(a.T1 - a.T0, 43 * 11 * 1000000LL / 4800);
}

TEST(EmuTiming, latencyRules_nameTheNthRequestOfAText) {
  emu::LatencyRules rules;
  // A rule is the text, which of its requests is meant ("*" for all of them), and the delay in
  // milliseconds. The text may hold colons itself, so the last two fields have to be split off
  // from the end.
  ASSERT_TRUE(rules.Add("]12346000:2:600"));
  ASSERT_TRUE(rules.Add("6:*:20"));
  ASSERT_TRUE(rules.Add("a:b:1:0"));  // the text holds a colon
  // For counts each call, so the order of these lines matters. This is the first request of its
  // text and the rule names the second. The other text asked in between has its own count, so the
  // next call for this one gives 600.
  EXPECT_EQ(rules.For("]12346000"), std::nullopt);
  EXPECT_EQ(rules.For("]12345000"), std::nullopt);
  EXPECT_EQ(rules.For("]12346000"), 600.0);
  EXPECT_EQ(rules.For("]12346000"), std::nullopt);
  EXPECT_EQ(rules.For("6"), 20.0);
  EXPECT_EQ(rules.For("6"), 20.0);
  // A rule with zero delay is still a match, unlike the empty result for a request that no rule
  // names.
  EXPECT_EQ(rules.For("a:b"), 0.0);
  // Refused in turn: a zero count, a negative delay, missing fields, an empty text, a count that
  // is no number, letters after the delay, and an empty count.
  for (const char* bad : {"x:0:5", "x:1:-1", "x:1", "x", ":1:5", "x:a:5", "x:1:5ms", "x::5"})
    EXPECT_FALSE(rules.Add(bad)) << bad;
}

TEST(EmuProcess, latencyFor_delaysOnlyTheNamedRequest) {
  EmuProcess emu({"--latency-for", "W1?:2:150"});
  ASSERT_TRUE(emu.Running()) << emu.Error();
  RawPort port(emu.SlavePath());
  const std::size_t answer = 15;  // "12345" in a frame
  for (int i = 0; i < 3; ++i) {
    port.Write(Request("W1?", 0));
    // Waiting for the whole answer before the next request keeps the trace in pairs: request i is
    // entry 2i and its answer is 2i + 1.
    EXPECT_EQ(port.Read(answer).size(), answer);
  }
  ASSERT_TRUE(emu.WaitForTrace(6));
  const auto t = emu.Trace();
  EXPECT_LT(t[1].T0 - t[0].T1, 150000);
  // Entry 3 answers the second request, the one the rule names; the bounds around it show that the
  // first and third are not held back.
  EXPECT_GE(t[3].T0 - t[2].T1, 150000);
  EXPECT_LT(t[5].T0 - t[4].T1, 150000);
}

TEST(EmuProcess, batch_handsOverGroupsAtLineSpeed) {
  EmuProcess emu({"--pace", "--batch", "5"});
  ASSERT_TRUE(emu.Running()) << emu.Error();
  RawPort port(emu.SlavePath());
  port.Write(Request("6", 1));
  // 45 bytes: nine groups of five, each whole when it comes (a slow reader may find several).
  std::string got;
  std::vector<std::size_t> pieces;
  while (got.size() < 45) {
    const std::string piece = port.ReadWhatCame();
    // An empty piece means a timeout or an error; leaving the loop lets the size check below fail
    // instead of waiting again and again.
    if (piece.empty()) break;
    pieces.push_back(piece.size());
    got += piece;
  }
  EXPECT_EQ(got.size(), 45u);
  for (std::size_t n : pieces) EXPECT_EQ(n % 5, 0u) << n;
  // A single piece would mean that the whole answer came at once and no pacing took place.
  EXPECT_GE(pieces.size(), 2u);
  ASSERT_TRUE(emu.WaitForTrace(2));
  const EmuEntry a = emu.Trace().at(1);
  // From the first group (its fifth byte's time) to the last: 40 character times.
  EXPECT_GE(a.T1 - a.T0, 39 * 11 * 1000000LL / 4800);
  EXPECT_FALSE(EmuProcess({"--batch", "0"}).Running());
}

TEST(EmuProcess, badConfig_isRefused_andHelpDocumentsTheFormat) {
  // Address 300 is past 255, so the emulator must not start and has to say why.
  EmuProcess bad({}, R"({"devices": [{"id": 1, "sides": [{"address": 300, "mode": 1}, {}]}]})");
  EXPECT_FALSE(bad.Running());
  EXPECT_FALSE(bad.Error().empty());

  EmuProcess two({}, R"({"devices": [
      {"id": 100, "version": 456, "sides": [{"address": 5, "mode": 1, "counters": [7, 8], "params": {"64": 1}},
                                              {"address": 6, "mode": 0}]},
      {"id": 200, "sides": [{"address": 7, "mode": 1}, {"address": 8, "mode": 1}]}]})");
  ASSERT_TRUE(two.Running()) << two.Error();
  RawPort port(two.SlavePath());
  // Counts trace entries, two per exchange. Waiting for both before the next request keeps
  // requests from overlapping and puts the answers at indexes 1, 3 and 5.
  std::size_t entries = 0;
  for (const std::string& r : {Request("NC@", 5), Request("]00101000", 0), Request("6", 5)}) {
    port.Write(r);
    ASSERT_TRUE(two.WaitForTrace(entries += 2));
  }
  const auto t = two.Trace();
  // The version shows up as parameter code 67 ("C"), and the answer follows the order of the
  // request, not that of the codes.
  EXPECT_EQ(t[1].Text, "C456@1");
  // ID 101 is the second side of device 100, padded to five digits in the request; it has address
  // 6 and mode 0.
  EXPECT_EQ(t[3].Text, "0060");
  EXPECT_EQ(t[5].Text, "00000000070000000008");

  std::FILE* help = popen(PARMIT_EMU_PATH " --help", "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, help)) text.append(buf, n);
  EXPECT_EQ(pclose(help), 0);
  // The key names are searched for with their quotes, so a mention in running text does not count
  // as describing the format.
  for (const char* word : {"\"devices\"", "\"sides\"", "\"counters\"", "\"params\"", "--silent-id",
                           "--garble", "--partial", "--trace", "--pace", "--echo", "--nak", "--can",
                           "--link", "--latency-for", "--batch", "--master-poll"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

// --- the emulator's files

// A side as the tool's read --json writes one, its parameter 64 given as value.
std::string BackupHose(int addr, int mode, const std::string& counter, const std::string& value) {
  // The "text" field is a bare "-", so a test that finds the right parameter value proves it was
  // taken from "value".
  return R"({"addr": )" + std::to_string(addr) + R"(, "mode": )" + std::to_string(mode) +
         R"(, "counter": ")" + counter + R"(", "params": [{"code": 64, "caption": "Количество )" +
         R"(табло на сторону", "value": ")" + value + R"(", "text": "-"}]})";
}

TEST(EmuFiles, aBackup_becomesTheDeviceItWasReadFrom) {
  emu::Device dev;
  ASSERT_EQ(emu::ParseDevice(R"({"id": 70001, "version": "4.56", "hoses": [)" +
                                 BackupHose(7, 1, "12345.67", "3") + ", " +
                                 BackupHose(9, 0, "недоступно", "недоступно") + "]}",
                             dev),
            "");
  EXPECT_EQ(dev.Id, 70001u);
  EXPECT_EQ(dev.Hoses[0].Addr, 7);
  EXPECT_EQ(dev.Hoses[0].Mode, 1);
  // The backup's counter has two decimals and is stored in hundredths: "12345.67" becomes 1234567.
  // It has no second counter, so that one is 0, and so is a counter marked as unavailable.
  EXPECT_EQ(dev.Hoses[0].Counters, (std::array<std::int64_t, 2>{1234567, 0}));
  // The version "4.56" becomes parameter 67 without its point, on both sides. A value marked as
  // unavailable is left out, so the second side has only the version.
  EXPECT_EQ(dev.Hoses[0].Params, (std::map<int, std::string>{{64, "3"}, {67, "456"}}));
  EXPECT_EQ(dev.Hoses[1].Addr, 9);
  EXPECT_EQ(dev.Hoses[1].Mode, 0);
  EXPECT_EQ(dev.Hoses[1].Counters, (std::array<std::int64_t, 2>{0, 0}));
  EXPECT_EQ(dev.Hoses[1].Params, (std::map<int, std::string>{{67, "456"}}));

  // Read with --id: no version; a value the device did not give; the least counter.
  ASSERT_EQ(emu::ParseDevice(R"({"id": 4294967294, "version": "", "hoses": [)" +
                                 BackupHose(1, 2, "0.05", "") + ", " +
                                 BackupHose(255, 1, "99999999.99", "1") + "]}",
                             dev),
            "");
  // The highest ID accepted: the second side answers to the ID plus one, and 4294967295 still fits
  // in 32 bits.
  EXPECT_EQ(dev.Id, 4294967294u);
  EXPECT_EQ(dev.Hoses[0].Mode, 2);
  EXPECT_EQ(dev.Hoses[0].Counters[0], 5);
  // The same Device object was filled just before, so this also shows that parsing replaces old
  // parameters and does not merge into them.
  EXPECT_TRUE(dev.Hoses[0].Params.empty());
  // 99999999.99 gives 9999999999, which fills the ten digits of a counter answer and needs more
  // than 32 bits.
  EXPECT_EQ(dev.Hoses[1].Counters[0], 9999999999);
  EXPECT_EQ(dev.Hoses[1].Params, (std::map<int, std::string>{{64, "1"}}));
}

TEST(EmuFiles, faults_nameTheirPlace_andLeaveTheDevicesAlone) {
  // Two correct sides. Most rows break one thing around or beside them, so the message can be
  // traced to that fault.
  const std::string h1 = BackupHose(1, 1, "1.00", "1");
  const std::string h2 = BackupHose(2, 1, "2.00", "2");
  struct Case {
    std::string json, message;
  };
  const Case devices[] = {
      {R"({"version": "", "hoses": [)" + h1 + ", " + h2 + "]}",
       "no \"id\" (a template names no device)"},
      {R"({"id": 0, "hoses": [)" + h1 + ", " + h2 + "]}", "bad \"id\""},
      {R"({"id": 4294967295, "hoses": [)" + h1 + ", " + h2 + "]}", "bad \"id\""},
      {R"({"id": 1, "id": 2, "hoses": [)" + h1 + ", " + h2 + "]}", "id: поле указано повторно"},
      {R"({"id": 1, "hoses": [)" + h1 + "]}", "a device needs two \"hoses\""},
      {R"({"id": 1, "hoses": [{"addr": 1, "mode": 1, "parms": []}, )" + h2 + "]}",
       "hoses[0].parms: unknown key"},
      {R"({"id": 1, "hoses": [)" + h1 + R"(, {"addr": 256, "mode": 1}]})",
       "hoses[1]: bad \"addr\""},
      {R"({"id": 1, "hoses": [)" + BackupHose(1, 1, "12345.6", "1") + ", " + h2 + "]}",
       "hoses[0]: bad \"counter\""},
      {R"({"id": 1, "hoses": [)" + h1 +
           R"(, {"addr": 2, "mode": 1, "params": [{"code": 64, "value": "1"}, {"code": 64, "value": "2"}]}]})",
       "hoses[1].params[1]: parameter 64 given twice"},
      {R"({"id": 1, "hoses": [{"addr": 1, "mode": 1, "params": [{"code": 64, "text": "1 табло"}]}, )" +
           h2 + "]}",
       "hoses[0].params[0]: no \"value\""},
      {R"({"devices": []})", "devices: unknown key"},
      {"", "ожидается значение (позиция 0)"},
  };
  for (const Case& c : devices) {
    emu::Device dev;
    // A marker value: after a failed parse it must still be there, so a caller never gets a
    // half-filled device.
    dev.Id = 5;
    EXPECT_EQ(emu::ParseDevice(c.json, dev), c.message) << c.json;
    EXPECT_EQ(dev.Id, 5u) << c.json;
  }
  const Case configs[] = {
      {R"({"devices": [{"id": 1, "sides": [{"address": 1, "mode": 1, "mode": 0}, {}]}]})",
       "devices[0].sides[0].mode: поле указано повторно"},
      {R"({"devices": [{"id": 1, "sides": [{"address": 1, "mode": 1}, {"address": 300}]}]})",
       "devices[0].sides[1]: bad \"address\""},
      {R"({"devices": [{"id": 1, "sides": [{"address": 1, "mode": 1, "params": {"x": 1}}, {}]}]})",
       "devices[0].sides[0]: bad parameter code \"x\""},
      {R"({"devices": [{"id": 1, "version": true, "sides": [{"address": 1, "mode": 1}, {"address": 2, "mode": 1}]}]})",
       "devices[0]: bad \"version\""},
      {R"({"devices": [{"id": 1, "sides": [{"address": 1, "mode": 1}]}]})",
       "devices[0]: a device needs two \"sides\""},
      {R"({"id": 1, "hoses": []})",
       "no \"devices\" (a file of parmit214-cli read --json goes to --device)"},
  };
  for (const Case& c : configs) {
    // Starts with the one default device; a refused configuration must neither clear the list nor
    // add to it.
    std::vector<emu::Device> lineDevices = emu::DefaultDevices();
    EXPECT_EQ(emu::ParseConfig(c.json, lineDevices), c.message) << c.json;
    EXPECT_EQ(lineDevices.size(), 1u) << c.json;
  }
}

TEST(EmuFiles, config_takesNumbersByValueAndTextsOfDigits) {
  std::vector<emu::Device> devices;
  ASSERT_EQ(emu::ParseConfig(R"({"devices": [{"id": "100", "version": 456, "sides": [
      {"address": "5", "mode": 1, "counters": [1e3, 5.0, 7], "params": {"64": 1, "67": "x"}},
      {"address": 6, "mode": 0}]}]})",
                             devices),
            "");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].Id, 100u);
  EXPECT_EQ(devices[0].Hoses[0].Addr, 5);
  // 1e3 and 5.0 are taken by their value, and the third number in the list is ignored because a
  // side has two counters.
  EXPECT_EQ(devices[0].Hoses[0].Counters, (std::array<std::int64_t, 2>{1000, 5}));
  // An explicit parameter 67 wins over the device's version; the second side, which gives none,
  // gets 456.
  EXPECT_EQ(devices[0].Hoses[0].Params, (std::map<int, std::string>{{64, "1"}, {67, "x"}}));
  EXPECT_EQ(devices[0].Hoses[1].Params, (std::map<int, std::string>{{67, "456"}}));
}

struct Shell {
  // Stays -1 when the command could not be started or was ended by a signal, so it cannot be taken
  // for an exit code.
  int Status = -1;
  std::string Out;
};

// popen captures standard output only; callers that check error messages add 2>&1 to the command.
// Reading goes on to the end before pclose, so a long output cannot block the command on a full
// pipe.
Shell RunShell(const std::string& command) {
  Shell r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.Out.append(buf, n);
  const int status = pclose(p);
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void WriteFile(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends and a
  // process started next finds it complete.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(EmuProcess, version_isTheProjectsOnStandardOutput) {
  // Error output is thrown away, so a version printed there would leave Out empty and fail the
  // comparison.
  const Shell r = RunShell(PARMIT_EMU_PATH " --version 2>/dev/null");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "veldo-emu " PARMIT_VERSION "\n");
}

TEST(EmuProcess, aBadFile_isRefusedBeforeTheTerminal_withItsNameAndPlace) {
  EmuProcess scratch;  // only for its folder
  ASSERT_FALSE(scratch.Dir().empty()) << scratch.Error();
  const std::string config = scratch.Dir() + "/twice.json";
  WriteFile(config, R"({"devices": [{"id": 1, "id": 2, "sides": []}]})");
  Shell r = RunShell(std::string(PARMIT_EMU_PATH) + " --config " + config + " 2>&1");
  // Status 2 stands for a refused file in all three cases here, whether it cannot be parsed, names
  // no device or cannot be read.
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "veldo-emu: " + config + ": devices[0].id: поле указано повторно\n");

  const std::string backup = scratch.Dir() + "/template.json";
  WriteFile(backup, R"({"version": "", "hoses": []})");
  r = RunShell(std::string(PARMIT_EMU_PATH) + " --device " + backup + " 2>&1");
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "veldo-emu: " + backup + ": no \"id\" (a template names no device)\n");

  r = RunShell(std::string(PARMIT_EMU_PATH) + " --device " + scratch.Dir() + "/none.json 2>&1");
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "veldo-emu: cannot read " + scratch.Dir() + "/none.json\n");
}

// The tool's read --json of each device on the line, by ID (0: the only device, asked).
std::vector<std::string> ReadBackups(const std::string& port,
                                     const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> files;
  for (std::uint32_t id : ids) {
    // Results keep the order of the IDs. Without --id the tool has to ask the line for the ID,
    // which works only with one device on it, since two would collide.
    const Shell r = RunShell(std::string(PARMIT_CLI_PATH) + " read --json --port " + port +
                             (id != 0 ? " --id " + std::to_string(id) : std::string()));
    EXPECT_EQ(r.Status, 0) << r.Out;
    files.push_back(r.Out);
  }
  return files;
}

TEST(EmuProcess, aBackupReplayed_readsBackAsTheSameFile) {
  // Devices unlike the default one: a side off, a mode in error, a value outside the list, a long
  // ID, small counters; one device alone so that its version is read too.
  const std::string two = R"({"devices": [
      {"id": 70001, "version": "456", "sides": [
        {"address": 7, "mode": 1, "counters": [1234567, 99], "params": {"64": "3"}},
        {"address": 9, "mode": 0, "counters": [5, 5], "params": {"64": "1"}}]},
      {"id": 3000000001, "sides": [
        {"address": 20, "mode": 2, "counters": [5, 0], "params": {"64": "0"}},
        {"address": 21, "mode": 1, "counters": [0, 0]}]}]})";
  const std::string one = R"({"devices": [{"id": 42, "version": "789", "sides": [
        {"address": 3, "mode": 0}, {"address": 4, "mode": 1, "counters": [100, 0],
                                    "params": {"64": "2"}}]}]})";
  struct Case {
    std::string config;
    std::vector<std::uint32_t> ids;
  };
  for (const Case& c : {Case{two, {70001, 3000000001u}}, Case{one, {0}}}) {
    EmuProcess original({}, c.config);
    ASSERT_TRUE(original.Running()) << original.Error();
    const std::vector<std::string> backups = ReadBackups(original.SlavePath(), c.ids);
    std::vector<std::string> args;
    for (std::size_t i = 0; i < backups.size(); ++i) {
      // The backups lie in the folder of the original emulator, so that object has to live until
      // the replay has loaded them.
      const std::string file = original.Dir() + "/backup" + std::to_string(i) + ".json";
      WriteFile(file, backups[i]);
      args.insert(args.end(), {"--device", file});
    }
    EmuProcess replay(args);
    ASSERT_TRUE(replay.Running()) << replay.Error();
    // Whole files are compared as text, so any field that the round trip changes or drops makes
    // the test fail.
    EXPECT_EQ(ReadBackups(replay.SlavePath(), c.ids), backups);
  }
}

}  // namespace
