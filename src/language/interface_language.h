// The language the window and the command line speak: Chinese (the texts in the code) or English.
#pragma once

#include <optional>

#include <QString>

class QCoreApplication;
class QLocale;
class QTranslator;

namespace mediasplit {

// Chinese is the language the texts are written in; English comes from the
// translation built into the programs.
enum class InterfaceLanguage { Chinese, English };

// "zh" or "en" (as --lang and the remembered choice spell them); nothing
// for any other text.
std::optional<InterfaceLanguage> parse_interface_language(const QString& code);
QString interface_language_code(InterfaceLanguage language);

// The language of a desktop whose locale is `system`: Chinese for a Chinese
// desktop and for a bare C/POSIX locale (no language chosen at all),
// English for every other one, whose users read English sooner than Chinese.
InterfaceLanguage system_interface_language(const QLocale& system);

// The window's language: the one remembered (`code`, "" to follow the
// desktop), else the desktop's.
InterfaceLanguage chosen_interface_language(const QString& code, const QLocale& system);

// Makes every translated text of `application` English: returns the
// installed translator (owned by `application`), or null when the
// translation can't be loaded. Chinese needs none: null, the texts unchanged.
QTranslator* install_interface_translation(QCoreApplication& application,
                                           InterfaceLanguage language);

}  // namespace mediasplit
