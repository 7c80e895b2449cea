// EmuProcess for the Windows build's tests under Wine: the Linux veldo-emu on a pseudo-terminal
// and a COM port of the test's prefix linked to it, so that the program under test opens "COMn".
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/EmuProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wine runs a Linux program that CreateProcess is given, but hands it neither pipes nor a process
// to wait for: what the emulator says comes through files of the test's directory, and the shell
// that runs it writes the COM port it linked, the emulator's process number and its exit status.
// The COM port is the first free one from COM20 (ln refuses a link that is there, so two tests at
// once never share one); a link whose test directory is gone is a crashed test's, and is reused.
// The emulator ends after 10 minutes at the latest, should the test die without stopping it.
const char* const kRunScript = R"sh(dir=$1; dos=$2; shift 2
for n in $(seq 20 250); do
  l="$dos/com$n"
  [ -L "$l" ] && [ ! -d "$(dirname "$(readlink "$l")")" ] && rm -f "$l"
  ln -s "$dir/line" "$l" 2>/dev/null && break
done
timeout 600 "$@" --link "$dir/line" >"$dir/out" 2>"$dir/err" &
echo $! >"$dir/pid.new" && mv "$dir/pid.new" "$dir/pid"
echo "COM$n" >"$dir/port.new" && mv "$dir/port.new" "$dir/port"
wait $!
echo $? >"$dir/rc.new" && mv "$dir/rc.new" "$dir/rc"
rm -f "$l"
)sh";

// The Linux path of a path on Wine's drive Z: (the root of the Linux file system).
std::string UnixPath(const std::string& path) {
  std::string p = path.substr(2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::string ReadWord(const std::string& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

// Polls for a file the emulator's shell writes; it has no other way to say it is done.
bool WaitForFile(const std::string& file, Clock::time_point deadline) {
  while (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (Clock::now() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

// Starts a Linux program under Wine; false when Wine would not.
bool RunUnix(const std::string& commandLine) {
  std::string cmd = commandLine;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

}  // namespace

EmuProcess::EmuProcess(const std::vector<std::string>& args, const std::string& configJson,
                       int startMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(startMs);
  static int serial = 0;
  for (int i = 0; i < 1000 && FDir.empty(); ++i) {
    const std::string dir = "Z:/tmp/veldo-emu-wine-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(++serial);
    if (CreateDirectoryA(dir.c_str(), nullptr)) FDir = dir;
  }
  if (FDir.empty()) {
    FError = "no temporary directory under Z:/tmp";
    return;
  }
  FTracePath = FDir + "/trace.jsonl";
  const std::string unixDir = UnixPath(FDir);
  std::ofstream(FDir + "/run.sh", std::ios::binary) << kRunScript;

  std::string command = "/bin/sh " + Quoted(unixDir + "/run.sh") + " " + Quoted(unixDir) + " " +
                        Quoted(PARMIT_WINE_DOSDEVICES) + " " + Quoted(PARMIT_EMU_PATH) +
                        " --trace " + Quoted(unixDir + "/trace.jsonl");
  if (!configJson.empty()) {
    std::ofstream(FDir + "/config.json", std::ios::binary) << configJson;
    command += " --config " + Quoted(unixDir + "/config.json");
  }
  for (const std::string& a : args) command += " " + Quoted(a);
  if (!RunUnix(command)) {
    FError = "Wine did not start /bin/sh (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  // The emulator's link appears once it has its terminal.
  if (!WaitForFile(FDir + "/port", deadline) || !WaitForFile(FDir + "/pid", deadline)) {
    FError = "veldo-emu was not started in time";
    return;
  }
  FPid = std::atoi(ReadWord(FDir + "/pid").c_str());
  // It names its terminal once the link is there (Wine sees no file behind a link to a terminal).
  while (ReadWord(FDir + "/out").empty()) {
    if (Clock::now() >= deadline) {
      FError = "veldo-emu did not name its terminal in time: " + ReadWord(FDir + "/err");
      return;
    }
    Sleep(10);
  }
  FSlavePath = ReadWord(FDir + "/port");
}

EmuProcess::~EmuProcess() {
  Stop();
  if (!FDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
}

int EmuProcess::Stop() {
  if (FPid <= 0) return -1;
  const pid_t pid = FPid;
  FPid = -1;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  if (!RunUnix("/bin/kill -TERM " + std::to_string(pid)) || !WaitForFile(FDir + "/rc", deadline)) {
    RunUnix("/bin/kill -KILL " + std::to_string(pid));
    return -1;
  }
  return std::atoi(ReadWord(FDir + "/rc").c_str());
}

bool EmuProcess::WaitForTrace(std::size_t count, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Trace().size() < count) {
    if (Clock::now() >= deadline) return false;
    Sleep(10);
  }
  return true;
}
