// The user's language for what the programs show through Qt: the dialog's controls and the
// message boxes. The programs' own texts are Russian, the source language; a catalogue
// (Qt's .qm) of another language translates them. The programs' code never sees a
// translation: it is applied where a text reaches Qt.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_host::language {

// The language the texts are written in, and shown in when no catalogue covers the user's.
inline constexpr std::string_view kSourceLanguage = "ru";

// One variable of the environment; null when it is not set.
using Variable = std::function<const char*(const char* name)>;

// The languages the user asks for, most wanted first, as the first of LANGUAGE (a list
// parted by ':'), LC_ALL, LC_MESSAGES and LANG that is set and not empty names them: the
// language part of each locale ("en" of "en_US.UTF-8"). None for the C and POSIX locales.
std::vector<std::string> Wanted(const Variable& variable);

// Where catalogues are looked for, in order: the folder "translations" beside the running
// program, then the folder this build was told of (VORLANE_TRANSLATIONS_DIR).
std::vector<std::filesystem::path> Folders();

// The file name of a language's catalogue: "vorlane_en.qm".
std::string CatalogueName(std::string_view language);

// The first of `wanted` that is the source language or has a catalogue in `folders`; else
// the source language.
std::string Chosen(const std::vector<std::string>& wanted, const std::vector<std::filesystem::path>& folders);

// `text` in the language the environment asks for now: as its catalogue gives the text, or
// else the same text with other numbers in it (so "between 10 and 999" is found as
// "between %1 and %2"); unchanged when the catalogue has neither. Any thread.
QString Translated(const QString& text);

}  // namespace platform::linux_host::language
