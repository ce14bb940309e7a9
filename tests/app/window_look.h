// Builds a window under a chosen font and interface language, and puts the suite's own back after.
#pragma once

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTranslator>

#include "language/interface_language.h"

namespace mediasplit::testing {

// While it lives, new controls take `family` (at the size the program's look
// gives the suite's font) and, for English, the built-in translation.
class WindowLook {
 public:
  WindowLook(const QString& family, InterfaceLanguage language) {
    const qreal size = QApplication::font().pointSizeF();
    saved_.emplace_back(nullptr, QApplication::font());
    for (const char* widget_class : kClasses) {
      saved_.emplace_back(widget_class, QApplication::font(widget_class));
    }
    QFont font(family);
    font.setPointSizeF(size);
    QApplication::setFont(font);
    for (const char* widget_class : kClasses) {
      QApplication::setFont(font, widget_class);
    }
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), family)
        << "font not installed (scripts/setup.sh installs it)";
    translator_ = install_interface_translation(*qApp, language);
    EXPECT_EQ(translator_ != nullptr, language == InterfaceLanguage::English);
  }
  ~WindowLook() {
    if (translator_) {
      QCoreApplication::removeTranslator(translator_);
      delete translator_;
    }
    for (const auto& [widget_class, font] : saved_) {
      QApplication::setFont(font, widget_class);
    }
  }
  WindowLook(const WindowLook&) = delete;
  WindowLook& operator=(const WindowLook&) = delete;

 private:
  // The classes whose fonts the program's look sets beside the application's.
  static constexpr const char* kClasses[] = {"QLineEdit", "QListView", "QComboBox",
                                             "QMenu",     "QMenuBar",  "QHeaderView"};
  std::vector<std::pair<const char*, QFont>> saved_;
  QTranslator* translator_ = nullptr;
};

}  // namespace mediasplit::testing
