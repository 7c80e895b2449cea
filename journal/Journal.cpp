// The device journal: a JSON Lines file per device ID.
#include "journal/Journal.h"

#include <utility>

#include "common/Cp1251.h"
#include "journal/JournalFile.h"

namespace {

// Keeps one JSON Lines file per device ID in a folder and turns failures into messages for the
// operator. Append makes the folder, turns the record into one line and hands it to
// AppendWholeLine; Load reads the file whole, parses it line by line and reverses the result.
// Paths stay UTF-8 while messages are Windows-1251, and an empty string means success.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }

std::string Quoted(const std::string& utf8Path) { return "\"" + W(utf8Path) + "\""; }

}  // namespace

Journal::Journal(std::string folder) : FFolder(std::move(folder)) {}

std::string Journal::FileOf(std::uint32_t id) const {
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  std::string path = FFolder;
  if (!path.empty() && path.back() != '/' && path.back() != separator) path += separator;
  return path + std::to_string(id) + ".jsonl";
}

std::string Journal::Append(const JournalRecord& record, const ParamDescriptors& params) const {
  const std::string prefix = W("Не удалось записать журнал устройства");
  if (FFolder.empty()) return prefix + W(": не найдена папка данных пользователя");
  // ParseRecordLine refuses an ID below 1, so a record stored under 0 could not be read back.
  if (record.Id == 0) return prefix + W(": не известен ID-номер устройства");
  if (std::string reason = MakeFolders(FFolder); !reason.empty())
    return prefix + W(": не удалось создать папку ") + Quoted(FFolder) + ": " + reason;
  const std::string path = FileOf(record.Id);
  if (std::string reason = AppendWholeLine(path, RecordToLine(record, params)); !reason.empty())
    return prefix + " " + Quoted(path) + ": " + reason;
  return std::string();
}

std::string Journal::Load(std::uint32_t id, const ParamDescriptors& params,
                          JournalLoad& out) const {
  out = JournalLoad{};
  const std::string path = FileOf(id);
  std::string text;
  bool exists = false;
  // exists is not consulted: a missing file leaves text empty, the loop below does not run, and
  // the device simply has no records.
  if (std::string reason = ReadWholeFile(path, text, exists); !reason.empty())
    return W("Не удалось прочитать журнал устройства ") + Quoted(path) + ": " + reason;
  std::size_t start = 0;
  // The number advances on blank and skipped lines too, so Line matches what a text editor shows.
  for (std::size_t line = 1; start < text.size(); ++line) {
    const std::size_t end = text.find('\n', start);
    // The last line without its line break was cut short as it was written.
    if (end == std::string::npos) {
      out.Skipped.push_back({line, W("запись оборвана (строка не дописана до конца)")});
      break;
    }
    std::string body = text.substr(start, end - start);
    start = end + 1;
    // Accepts files whose line breaks were turned into CRLF.
    if (!body.empty() && body.back() == '\r') body.pop_back();
    if (body.empty()) continue;
    JournalEntry entry;
    if (std::string reason = ParseRecordLine(body, params, entry.Record); !reason.empty()) {
      out.Skipped.push_back({line, reason});
      continue;
    }
    entry.Line = line;
    entry.Changes = RecordChanges(entry.Record, params);
    out.Entries.push_back(std::move(entry));
  }
  // Appended in turn, so the file's order is the order of the events, whatever a clock said.
  std::vector<JournalEntry> newestFirst(std::make_move_iterator(out.Entries.rbegin()),
                                        std::make_move_iterator(out.Entries.rend()));
  out.Entries = std::move(newestFirst);
  return std::string();
}
