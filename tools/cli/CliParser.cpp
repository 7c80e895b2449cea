// The command line's parser in the operator's words.
#include "tools/cli/CliParser.h"

#include <algorithm>
#include <memory>

namespace {

// The parser's help, its columns lined up by characters rather than bytes, as Russian needs.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool positional) const override {
    return Line(make_option_name(opt, positional) + make_option_opts(opt), make_option_desc(opt));
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return Line(sub->get_display_name(), sub->get_description());
  }

 private:
  // The two leading spaces count towards the name's width. With a column of 26, a left part of 25
  // characters gets one space before the description, and one of 26 or more sends it to the next
  // line, indented by 26. The width test also keeps the subtraction from wrapping below zero.
  std::string Line(const std::string& name, const std::string& description) const {
    std::string line = "  " + name;
    // UTF-8: every byte but a continuation byte begins a character.
    const auto width = static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
      // "П" is the bytes D0 9F: D0 & C0 is C0 and counts, 9F & C0 is 80 and does not.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    if (width >= get_column_width())
      line += "\n" + std::string(get_column_width(), ' ');
    else
      line += std::string(get_column_width() - width, ' ');
    return line + description + "\n";
  }
};

}  // namespace

void SetRussianHelp(CLI::App& app) {
  // The labels below go on the formatter the app holds, so it has to be replaced first; labels set
  // earlier would stay on the old one.
  app.formatter(std::make_shared<HelpFormatter>());
  auto formatter = app.get_formatter();
  formatter->label("Usage", "Запуск");
  formatter->label("OPTIONS", "ПАРАМЕТРЫ");
  formatter->label("SUBCOMMAND", "КОМАНДА");
  formatter->label("SUBCOMMANDS", "КОМАНДЫ");
  formatter->label("Options", "Параметры");
  formatter->label("Subcommands", "Команды");
  formatter->label("Positionals", "Действие");
  formatter->label("REQUIRED", "обязательный");
  formatter->column_width(26);
}

std::string UsageMessage(const CLI::ParseError& e) {
  const std::string what = e.what();
  // Everything before the first colon, or the whole text without one. For "Could not convert:
  // --json = abc" that is 17 characters, so the option's name starts at 19, and " = " at 25 leaves
  // 6 characters for it.
  const std::string option = what.substr(0, what.find(':'));
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
    return "Неверное число значений параметра " + option + " (см. --help)";
  // "Could not convert: --json = abc"
  if (const std::size_t eq = what.find(" = "); dynamic_cast<const CLI::ConversionError*>(&e) &&
                                               eq != std::string::npos && eq > option.size() + 2)
    return "Неверное значение параметра " + what.substr(option.size() + 2, eq - option.size() - 2) +
           ": " + what.substr(eq + 3) + " (см. --help)";
  return "Ошибка в командной строке: " + what + " (см. --help)";
}

// Only the first of extras decides the message, so the list must not be empty.
std::string ExtraMessage(const CLI::App& command, const std::vector<std::string>& extras,
                         const std::function<bool(const std::string& name)>& belongs) {
  const std::string& first = extras.front();
  const std::string help = " (см. parmit214-cli " + command.get_name() + " --help)";
  if (first.empty() || first[0] != '-') return "Лишний аргумент: " + first + help;
  // "--port=COM3" is looked up as "--port"; without "=" the whole word is the name.
  const std::string name = first.substr(0, first.find('='));
  if (belongs(name))
    return "Параметр " + name + " не относится к команде " + command.get_name() + help;
  return "Неизвестный параметр: " + name + help;
}
