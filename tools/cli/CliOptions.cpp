// The command line's options: only the chosen command's are built, since building them costs
// more than a whole read.
#include "tools/cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Cp1251.h"
#include "model/EditChecks.h"
#include "session/Session.h"
#include "tools/cli/CliParser.h"

namespace {

// Turns the command line into checked Options, or into a usage message and an exit status.
// ReadOptions first finds the command's name among the raw words, builds a Parser with just that
// command's options and lets CLI11 fill RawOptions with strings. UsageError then judges the
// leftover words, and the Check functions convert the strings and return the first fault as text,
// empty when there is none. Options are bound to the Parser's own Raw, so the two must live
// together until the values are copied out.
constexpr const char* kDescription = R"(Настройка "Велдо 372-4" из командной строки.
Параметры команды указываются после нее; parmit214-cli КОМАНДА --help описывает каждую.)";

constexpr const char* kFooter = R"(Коды завершения:
  0  успешно (diff: отличий нет)
  1  diff: есть отличия
  2  ошибка в командной строке или в файле конфигурации (в линию ничего не отправлено)
  3  ошибка COM-порта, линии или устройства; устройство не сохранило записанное значение;
     запись отменена, ничего не записано; send: ответ NAK или CAN, искаженный ответ или нет ответа;
     journal: журнал не удалось прочитать
  4  не удается записать стандартный вывод, журнал обмена (--log), файл --output или
     (station backup) файл копии
  5  запись остановилась на полпути: устройство приняло только часть значений (какие - в сообщении;
     station restore: такое устройство в станции)
  128+N  прервано сигналом N: 130 SIGINT, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT, 141 SIGPIPE
     (порт закрыт, дальше ничего не отправлено)
У station - код худшего из устройств.)";

// NamedCommand searches this list, so it should name each subcommand that AddCommands makes. A
// command left out would still work, but through the second, costlier pass in ReadOptions.
const char* const kCommands[] = {"ports", "read-id", "read",    "write",   "diff",   "send",
                                 "scan",  "monitor", "journal", "station", "version"};
// CheckStationOptions accepts these words alone; its messages and the help spell the same list out
// again, so a new action must be added there too.
const char* const kStationActions[] = {"read", "backup", "diff", "restore", "check", "add"};

// The longest monitor run the command line takes: a day.
constexpr int kMaxSeconds = 86400;

// The values as given, checked after parsing with the grid's own rules.
struct RawOptions {
  // Numbers are kept as text so that a bad one gets this program's message and not the parser's.
  // The commands share these fields, which works because at most one command is accepted in a run.
  // Id and Address start empty to mean "not given".
  std::string Port, Id, Timeout = "400", From, Output;
  bool Echo = false, Log = false, Json = false, NoVerify = false, DryRun = false,
       JsonErrors = false;
  std::string Address, Text, ScanFrom = "1", ScanTo = "255", Seconds = "0";
  std::string Action, Station, Dir, Label;
};

// A whole number from min to max as given, or the message that names the range.
std::string CheckedNumber(const std::string& text, const char* option, int min, int max, int& out) {
  // For --to with 1 and 255, the text "300" gives a message naming the option and the range from 1
  // to 255; an empty string means out may be used.
  if (ReadNumber(text, min, max, out) == NumberRead::Ok) return std::string();
  return std::string(option) + ": Введено некорректное значение (допустимо от " +
         std::to_string(min) + " до " + std::to_string(max) + ")";
}

// Every command that can fail tells its failure in JSON when asked.
void AddJsonErrorsFlag(CLI::App* command, RawOptions& raw) {
  command->add_flag("--json-errors", raw.JsonErrors,
                    "при ошибке - один объект JSON в стандартном потоке ошибок (UTF-8)");
}

// The commands that only read the line or ask it by hand, besides the configuration's.
void AddDiagnosticCommands(CLI::App& app, RawOptions& raw, const std::string& withOptions) {
  // An empty withOptions selects every command; otherwise the name must match exactly.
  const auto wanted = [&withOptions](const char* name) {
    return withOptions.empty() || withOptions == name;
  };
  const auto port = [&raw](CLI::App* command) {
    command->add_option("-p,--port", raw.Port, "COM-порт: имя (ttyUSB0) или путь (/dev/ttyUSB0)")
        ->type_name("ИМЯ");
    AddJsonErrorsFlag(command, raw);
  };
  const auto exchange = [&raw, &port](CLI::App* command, const char* timeoutHelp) {
    port(command);
    command->add_option("-t,--timeout", raw.Timeout, timeoutHelp)->type_name("МС");
    command->add_flag("--echo", raw.Echo, "эхоподавление");
    command->add_flag("--log", raw.Log, "обмен с устройством в стандартный поток ошибок");
    command->add_flag("--json", raw.Json, "вывод в JSON (UTF-8)");
  };
  // The subcommand itself is made in any case, so the program's help lists it and the parser knows
  // its name; just its options depend on wanted().
  CLI::App* send = app.add_subcommand(
      "send", "отправить запрос, введенный вручную, один раз и вывести ответ устройства");
  if (wanted("send")) {
    exchange(send, "таймаут ожидания ответа, мс, от 0 до 60000 (по умолчанию 400)");
    send->add_option("-a,--addr", raw.Address,
                     "сетевой адрес, от 0 до 255 (0 - запросы к устройству по ID-номеру)")
        ->type_name("N");
    send->add_option("text", raw.Text, "текст команды, например N@")->type_name("ТЕКСТ");
  }
  CLI::App* scan =
      app.add_subcommand("scan", "найти устройства в линии: запросить счетчики по каждому адресу");
  if (wanted("scan")) {
    // The default in raw.Timeout does not apply to scan: CheckLineOptions uses
    // Session::kScanWaitMs when the option is absent.
    exchange(scan, "время ожидания ответа по каждому адресу, мс, от 0 до 60000 (по умолчанию 100)");
    // Here --from is an address and goes to ScanFrom; for write and diff the same option name is a
    // file and goes to From.
    scan->add_option("--from", raw.ScanFrom, "первый адрес, от 1 до 255 (по умолчанию 1)")
        ->type_name("A");
    scan->add_option("--to", raw.ScanTo, "последний адрес, от 1 до 255 (по умолчанию 255)")
        ->type_name("B");
  }
  CLI::App* monitor = app.add_subcommand(
      "monitor", "слушать линию, которую опрашивает другой ведущий; в линию ничего не передается");
  if (wanted("monitor")) {
    // Takes port and not exchange, so monitor has no timeout option; raw.Timeout keeps its
    // default, which CheckLineOptions still reads.
    port(monitor);
    monitor->add_flag("--json", raw.Json, "каждый кадр - объект JSON в строке (UTF-8)");
    monitor
        ->add_option("--seconds", raw.Seconds,
                     "сколько секунд слушать, до 86400 (по умолчанию - до Ctrl+C)")
        ->type_name("N");
  }
}

// station: a station file's devices each in turn, one action for them all.
void AddStationCommand(CLI::App& app, RawOptions& raw, const std::string& withOptions) {
  CLI::App* station = app.add_subcommand(
      "station",
      "станция: каждое устройство файла станции по очереди (parmit214-cli station --help)");
  // Returns only after the subcommand exists, so station stays known to the parser and the help
  // when another command was chosen.
  if (!withOptions.empty() && withOptions != "station") return;
  station
      ->add_option("action", raw.Action,
                   "read - считать, backup - сохранить копии, diff - сравнить с копиями, "
                   "restore - восстановить из копий, check - проверить сетевые адреса, "
                   "add - добавить устройство в файл станции")
      ->type_name("ДЕЙСТВИЕ");
  station->add_option("--station", raw.Station, "файл станции в JSON")->type_name("ФАЙЛ");
  station
      ->add_option("--dir", raw.Dir,
                   "backup, diff, restore: папка резервных копий (по умолчанию - папка файла "
                   "станции)")
      ->type_name("ПАПКА");
  station->add_option("-p,--port", raw.Port, "COM-порт (по умолчанию - из файла станции)")
      ->type_name("ИМЯ");
  // The parser accepts --id with any action; CheckStationOptions refuses it for those other than
  // add.
  station
      ->add_option("-i,--id", raw.Id,
                   "add: ID-номер устройства; без него или 0 - единственное устройство в линии")
      ->type_name("N");
  station->add_option("--label", raw.Label, "add: название устройства в станции (\"ТРК 3\")")
      ->type_name("ТЕКСТ");
  station
      ->add_option("-t,--timeout", raw.Timeout,
                   "таймаут ожидания ответа, мс, от 0 до 60000 (по умолчанию 400)")
      ->type_name("МС");
  station->add_flag("--echo", raw.Echo, "эхоподавление");
  station->add_flag("--log", raw.Log, "обмен с устройством в стандартный поток ошибок");
  station->add_flag("--json", raw.Json, "вывод в JSON (UTF-8)");
  AddJsonErrorsFlag(station, raw);
}

// Every command; the options only of those named in withOptions ("" for all): building an option
// costs more than a whole read.
void AddCommands(CLI::App& app, RawOptions& raw, const std::string& withOptions) {
  const auto wanted = [&withOptions](const char* name) {
    return withOptions.empty() || withOptions == name;
  };
  const auto line = [&raw](CLI::App* command, bool withId) {
    command->add_option("-p,--port", raw.Port, "COM-порт: имя (ttyUSB0) или путь (/dev/ttyUSB0)")
        ->type_name("ИМЯ");
    // read-id passes false and so has no --id at all, which is why CheckId looks the option up
    // without throwing.
    if (withId)
      command
          ->add_option("-i,--id", raw.Id,
                       "ID-номер устройства, от 0 до 4294967295; без него или 0 - единственное "
                       "устройство в линии")
          ->type_name("N");
    command
        ->add_option("-t,--timeout", raw.Timeout,
                     "таймаут ожидания ответа, мс, от 0 до 60000 (по умолчанию 400)")
        ->type_name("МС");
    command->add_flag("--echo", raw.Echo, "эхоподавление");
    command->add_flag("--log", raw.Log, "обмен с устройством в стандартный поток ошибок");
    AddJsonErrorsFlag(command, raw);
  };
  const auto from = [&raw](CLI::App* command) {
    command->add_option("--from", raw.From, "файл конфигурации в JSON (\"-\" - стандартный ввод)")
        ->type_name("ФАЙЛ");
  };
  CLI::App* ports = app.add_subcommand("ports", "COM-порты системы, по одному в строке");
  if (wanted("ports")) {
    ports->add_flag("--json", raw.Json, "порты и их адаптеры в JSON (UTF-8)");
    AddJsonErrorsFlag(ports, raw);
  }
  CLI::App* readId =
      app.add_subcommand("read-id", "ID-номер единственного устройства в линии и версия ПО");
  if (wanted("read-id")) line(readId, false);
  CLI::App* read = app.add_subcommand("read", "конфигурация обоих рукавов (таблица или JSON)");
  if (wanted("read")) {
    line(read, true);
    read->add_flag("--json", raw.Json, "вывод в JSON (UTF-8)");
    read->add_option("-o,--output", raw.Output,
                     "записать вывод в ФАЙЛ целиком (прежний файл остается, пока новый не готов)")
        ->type_name("ФАЙЛ");
  }
  CLI::App* write = app.add_subcommand(
      "write", "записать конфигурацию из JSON-файла и проверить ее повторным чтением");
  if (wanted("write")) {
    line(write, true);
    // A write never asks the line which device it is: the file names it.
    write->get_option("--id")->description(
        "ID-номер устройства, от 0 до 4294967295; без него или 0 - ID-номер из файла");
    from(write);
    write->add_flag("--no-verify", raw.NoVerify, "не проверять запись повторным чтением");
    write->add_flag("--dry-run", raw.DryRun,
                    "считать устройство и показать, что будет записано, ничего не записывая");
  }
  CLI::App* diff =
      app.add_subcommand("diff", "считать конфигурацию и показать, чем она отличается от файла");
  if (wanted("diff")) {
    line(diff, true);
    from(diff);
    diff->add_flag("--json", raw.Json, "отличия в JSON (UTF-8)");
  }
  CLI::App* journal = app.add_subcommand(
      "journal", "журнал устройства: его чтения и записи, новые первыми, с изменениями");
  if (wanted("journal")) {
    journal->add_option("-i,--id", raw.Id, "ID-номер устройства, от 1 до 4294967295")
        ->type_name("N");
    journal->add_flag("--json", raw.Json, "вывод в JSON (UTF-8)");
    AddJsonErrorsFlag(journal, raw);
  }
  AddDiagnosticCommands(app, raw, withOptions);
  AddStationCommand(app, raw, withOptions);
  app.add_subcommand("version", "версия программы");
  // With a filter, get_subcommands returns all defined subcommands; without one it returns those
  // parsed. The loop therefore has to follow the last add_subcommand.
  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    // Unknown words stay in remaining() and do not raise a parse error, so UsageError can word the
    // message.
    command->allow_extras();
    command->group("Команды");
    // Only a command the parser enters can be asked for its help.
    if (wanted(command->get_name().c_str())) command->set_help_flag("-h,--help", "эта справка");
  }
}

// send's address and text: the text must be one a request can carry, as the window's dialog checks
// it, so that nothing goes out that cannot be framed.
std::string CheckSendOptions(const RawOptions& raw, Options& opt) {
  // An absent address is reported apart from a bad one, since 0 is a valid address here and cannot
  // stand for "not given".
  if (raw.Address.empty()) return "Не указан сетевой адрес (--addr)";
  if (std::string e = CheckedNumber(raw.Address, "--addr", 0, 255, opt.Address); !e.empty())
    return e;
  opt.Text = raw.Text;
  const std::string command = cp1251::FromUtf8(opt.Text);
  // A character without a Windows-1251 counterpart does not survive the way there and back, so a
  // changed text reveals it before anything is sent.
  if (cp1251::ToUtf8(command) != opt.Text)
    return "Текст содержит символы, которых нет в кодировке Windows-1251";
  std::string why;
  // The reason comes back in Windows-1251, while usage messages are UTF-8.
  if (!Session::RequestFrameable(command, why)) return cp1251::ToUtf8(why);
  return std::string();
}

std::string CheckId(const RawOptions& raw, const CLI::App& command, Options& opt) {
  // Null for a command that has no such option. When --id is missing or was not given, opt.Id is
  // left as it was.
  const CLI::Option* id = command.get_option_no_throw("--id");
  // The digit test refuses signs and spaces, as in "-1" or "+5", before ParseDecimal judges the
  // range. An empty value passes all_of, so ParseDecimal has the last word on it.
  if (id != nullptr && id->count() > 0 &&
      !(std::all_of(raw.Id.begin(), raw.Id.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        ParseDecimal(raw.Id, opt.Id)))
    return "--id: Введен некорректный ID-номер (допустимо от 0 до 4294967295)";
  return std::string();
}

// station: the port may come from the station file, the folder from where that file lies.
std::string CheckStationOptions(const RawOptions& raw, const CLI::App& command, Options& opt) {
  opt.Action = raw.Action;
  opt.Station = raw.Station;
  opt.Dir = raw.Dir;
  opt.Label = raw.Label;
  if (opt.Action.empty()) return "Не указано действие: read, backup, diff, restore, check или add";
  if (std::find(std::begin(kStationActions), std::end(kStationActions), opt.Action) ==
      std::end(kStationActions))
    return "Неизвестное действие: " + opt.Action +
           " (допустимы read, backup, diff, restore, check, add)";
  if (opt.Station.empty()) return "Не указан файл станции (--station)";
  const bool usesDir = opt.Action == "backup" || opt.Action == "diff" || opt.Action == "restore";
  const bool adds = opt.Action == "add";
  const CLI::Option* id = command.get_option_no_throw("--id");
  // Pairs "given where it has no meaning" with the option's name; the first true one is reported.
  // For "station read --dir x" usesDir is false, so --dir is refused. --id is judged by count(),
  // so even "--id 0" counts as given.
  const std::pair<bool, const char*> others[] = {
      {!opt.Dir.empty() && !usesDir, "--dir"},
      {!opt.Label.empty() && !adds, "--label"},
      {id != nullptr && id->count() > 0 && !adds, "--id"}};
  for (const auto& [given, name] : others)
    if (given)
      return std::string("Параметр ") + name + " не относится к действию station " + opt.Action +
             " (см. parmit214-cli station --help)";
  // The default folder is the one the station file lies in, and standard input has none.
  if (usesDir && opt.Dir.empty() && opt.Station == "-")
    return "Не указана папка резервных копий (--dir): файл станции читается со стандартного ввода";
  if (adds && opt.Label.empty()) return "Не указано название устройства (--label)";
  // The action writes the station file back, which cannot be done to standard input.
  if (adds && opt.Station == "-") return "station add пишет файл станции: укажите файл, не \"-\"";
  if (std::string error = CheckId(raw, command, opt); !error.empty()) return error;
  return CheckedNumber(raw.Timeout, "--timeout", 0, kMaxTimeoutMs, opt.Timeout);
}

// The checked values of a command that works on the line; the message of the first fault.
std::string CheckLineOptions(const RawOptions& raw, const CLI::App& command, Options& opt) {
  // The plain values are copied before any check, so opt is already partly filled when a fault is
  // returned.
  opt.Port = raw.Port;
  opt.Echo = raw.Echo;
  opt.Log = raw.Log;
  opt.Json = raw.Json;
  opt.Verify = !raw.NoVerify;
  opt.JsonErrors = raw.JsonErrors;
  opt.DryRun = raw.DryRun;
  opt.From = raw.From;
  opt.Output = raw.Output;
  // Leaves before the port is demanded, because a station file can name it.
  if (opt.Command == "station") return CheckStationOptions(raw, command, opt);
  if (opt.Port.empty()) return "Не указан COM-порт (--port)";
  if (std::string error = CheckId(raw, command, opt); !error.empty()) return error;
  const CLI::Option* timeout = command.get_option_no_throw("--timeout");
  // count() tells an absent option from one given with the default's value: "scan -t 400" keeps
  // 400, while plain "scan" gets the scan's own wait.
  if (opt.Command == "scan" && (timeout == nullptr || timeout->count() == 0))
    opt.Timeout = Session::kScanWaitMs;
  else if (ReadNumber(raw.Timeout, 0, kMaxTimeoutMs, opt.Timeout) != NumberRead::Ok)
    return "--timeout: Введено некорректное значение (допустимо от 0 до " +
           std::to_string(kMaxTimeoutMs) + ")";
  if ((opt.Command == "write" || opt.Command == "diff") && opt.From.empty())
    return "Не указан файл конфигурации (--from)";
  // An empty name looks the same in opt.Output as no option at all, so count() is what tells them
  // apart.
  const CLI::Option* output = command.get_option_no_throw("--output");
  if (output != nullptr && output->count() > 0 && opt.Output.empty())
    return "--output: не указано имя файла";
  if (opt.Command == "send") return CheckSendOptions(raw, opt);
  if (opt.Command == "scan") {
    // Each end is checked against its own range before the two are compared. Equal ends pass and
    // scan a single address; from 10 to 5 is refused.
    if (std::string e = CheckedNumber(raw.ScanFrom, "--from", 1, 255, opt.ScanFrom); !e.empty())
      return e;
    if (std::string e = CheckedNumber(raw.ScanTo, "--to", 1, 255, opt.ScanTo); !e.empty()) return e;
    if (opt.ScanTo < opt.ScanFrom) return "--to: последний адрес меньше первого (--from)";
  }
  // The default "0" passes the range and stands for listening until interrupted, so an explicit 0
  // means the same.
  if (opt.Command == "monitor")
    return CheckedNumber(raw.Seconds, "--seconds", 0, kMaxSeconds, opt.Seconds);
  return std::string();
}

// The checked values of journal: the ID it names.
std::string CheckJournalOptions(const RawOptions& raw, Options& opt) {
  opt.Json = raw.Json;
  // The journal is looked up without asking the line, so the ID is required and 0, which elsewhere
  // means the only device on the line, is refused below.
  if (raw.Id.empty()) return "Не указан ID-номер устройства (--id)";
  if (!std::all_of(raw.Id.begin(), raw.Id.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !ParseDecimal(raw.Id, opt.Id) || opt.Id == 0)
    return "--id: Введен некорректный ID-номер (допустимо от 1 до 4294967295)";
  return std::string();
}

// The command the parser will take: the first word that names one (the program itself has no
// option that takes a value); "" when none does.
std::string NamedCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // What follows "--" is positional text for the parser and names no command.
    if (word == "--") break;
    if (std::find(std::begin(kCommands), std::end(kCommands), word) != std::end(kCommands))
      return word;
  }
  // Matches no command's name, so the Parser built from it has no command options; an empty string
  // would build the options of them all.
  return "none";
}

// The program's parser with the options of withOptions ("" for every command).
struct Parser {
  // The options registered on App hold references into Raw, so a Parser must stay where it was
  // made; ReadOptions keeps it behind a pointer for that reason.
  CLI::App App{kDescription, "parmit214-cli"};
  RawOptions Raw;
  explicit Parser(const std::string& withOptions) {
    // Set before AddCommands, because a subcommand copies its parent's option defaults and footer
    // at the moment it is made.
    App.option_defaults()->group("Параметры");
    App.footer(kFooter);
    // The minimum is 0 so that a missing command reaches UsageError and does not raise the
    // parser's own error.
    App.require_subcommand(0, 1);
    App.allow_extras();
    SetRussianHelp(App);
    // The commands first: made after it, each would get a help flag of its own.
    AddCommands(App, Raw, withOptions);
    App.set_help_flag("-h,--help", "эта справка");
    App.set_version_flag("--version", PARMIT_VERSION, "версия программы");
  }
};

// Whether name is an option of any command.
bool AnyCommandsOption(const std::string& name) {
  // Builds the options of every command, which is slow, but this runs only when a leftover word
  // has to be explained.
  const Parser all("");
  for (const CLI::App* command : all.App.get_subcommands([](const CLI::App*) { return true; })) {
    for (const CLI::Option* o : command->get_options())
      if (o->check_name(name)) return true;
  }
  return false;
}

// The usage error the parsed words make, "" when the command may run.
std::string UsageError(const CLI::App& app, const CLI::App* command) {
  // With no command taken, the first leftover word decides: rfind at position 0 is a prefix test,
  // so "--prot" is called an unknown option and "raed" an unknown command.
  if (command == nullptr) {
    const std::vector<std::string> words = app.remaining();
    return words.empty() ? "Не указана команда (см. --help)"
           : words[0].rfind('-', 0) == 0 ? "Неизвестный параметр: " + words[0] + " (см. --help)"
                                         : "Неизвестная команда: " + words[0] + " (см. --help)";
  }
  // The program's own leftovers are words it met outside the command; those after the command stay
  // with the command and are handled next.
  if (!app.remaining().empty())
    return "Параметры указываются после команды: " + app.remaining().front() +
           " (см. parmit214-cli " + command->get_name() + " --help)";
  if (!command->remaining().empty())
    return ExtraMessage(*command, command->remaining(), AnyCommandsOption);
  return std::string();
}

}  // namespace

bool WantsJsonErrors(int argc, char** argv) {
  // Reads the raw words without the parser, so the answer is there even when parsing itself fails
  // and that failure has to be told in JSON.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word == "--json-errors") return true;
  }
  return false;
}

std::optional<int> ReadOptions(int argc, char** argv, Options& opt, std::string& usageError) {
  const std::string named = NamedCommand(argc, argv);
  auto parser = std::make_unique<Parser>(named);
  // Runs at most twice: the second pass has the options of every command and ends the loop
  // whichever command was taken.
  for (int pass = 0;; ++pass) {
    try {
      parser->App.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
      // exit() prints the help or the version and returns the status, 0 for these.
      return parser->App.exit(e);
    } catch (const CLI::ParseError& e) {
      usageError = UsageMessage(e);
      return kExitUsage;
    }
    const std::vector<CLI::App*> commands = parser->App.get_subcommands();
    // Should the parser take another command than the one named, it gets every command's options.
    if (pass > 0 || commands.empty() || commands.front()->get_name() == named) break;
    parser = std::make_unique<Parser>("");
  }
  // Fetched anew because the pointers taken inside the loop belong to a parser that may have been
  // replaced since.
  const std::vector<CLI::App*> commands = parser->App.get_subcommands();
  const CLI::App* command = commands.empty() ? nullptr : commands.front();
  if (const std::string error = UsageError(parser->App, command); !error.empty()) {
    usageError = error;
    return kExitUsage;
  }
  // UsageError gives a message whenever command is null, so the pointer is valid from here on.
  opt.Command = command->get_name();
  opt.Json = parser->Raw.Json;
  opt.JsonErrors = parser->Raw.JsonErrors;
  // These two need no further values, so just the name and the JSON flags are filled in for them.
  if (opt.Command == "version" || opt.Command == "ports") return std::nullopt;
  const std::string error = opt.Command == "journal" ? CheckJournalOptions(parser->Raw, opt)
                                                     : CheckLineOptions(parser->Raw, *command, opt);
  if (!error.empty()) {
    usageError = error;
    return kExitUsage;
  }
  // No status means the command may run with opt as filled.
  return std::nullopt;
}
