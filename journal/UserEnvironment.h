// What the journal takes from the user's environment: the data folder it lives in (or the portable
// folder the program runs from), and the name of the user who ran the program.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Whose rules a folder is found by, so that both are tested on either system.
enum class PathStyle { Posix, Windows };

// A variable of an environment by name: its value (UTF-8), or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The user's journal folder (UTF-8) by one system's rules: Posix $XDG_DATA_HOME/Parmit214/journal
// when that variable is an absolute path (the XDG rule: a relative one is ignored), else
// $HOME/.local/share/Parmit214/journal; Windows %APPDATA%\Parmit214\journal. "" when the
// environment names no such folder.
std::string JournalFolderFrom(PathStyle style, const EnvironmentLookup& env);

// The same from this process's environment by this system's rules.
std::string UserJournalFolder();

// Whether programFolder (UTF-8) holds a portable copy of the program: the marker file
// Parmit214.portable beside it, so that its settings and journal travel with it.
bool IsPortableFolder(const std::string& programFolder);
// A portable folder's journal: "journal" in programFolder when IsPortableFolder, else "".
std::string PortableJournalFolder(const std::string& programFolder);
// The folder of this process's program file (UTF-8); "" when the system does not say.
std::string ProgramFolder();
// The device journal's folder, the one both front ends keep it in (UTF-8): the portable folder's
// when the program runs from one, else the user's.
std::string JournalFolder();

// The name the user is logged in as (UTF-8); "" when the system does not say.
std::string UserName();
