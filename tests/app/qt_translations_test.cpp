// Checks that Qt's own dialog buttons and picker labels come out in Chinese.
#include "app/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

namespace mediasplit {
namespace {

// The box is built anew on each call, so its texts come from the translators installed at that
// moment.
QStringList button_texts() {
  const QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  return {box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Cancel)->text()};
}

QString look_in_label() {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // Qt's own picker, as under X
  // The label is reached by the object name it has inside Qt's own picker; a native one would have
  // no such widget.
  return dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
}

TEST(QtTranslations, MakeQtsOwnDialogsChinese) {
  QTranslator* translator = install_qt_translations(*qApp);
  ASSERT_NE(translator, nullptr) << "qtbase_zh_CN missing: install qt6-translations-l10n";
  EXPECT_EQ(button_texts(), QStringList({"确定", "取消"}));
  EXPECT_EQ(look_in_label(), "查找范围：");

  // Translators belong to the whole application, so one left installed would colour the tests that
  // follow. The checks after its removal also prove that the Chinese came from it.
  QCoreApplication::removeTranslator(translator);
  delete translator;
  EXPECT_EQ(button_texts(), QStringList({"OK", "Cancel"}));
  EXPECT_EQ(look_in_label(), "Look in:");
}

// Qt's own dialogs follow the window's language.
TEST(QtTranslations, FollowTheInterfaceLanguage) {
  // The program's source texts are Chinese and Qt's are English. So English needs a translator for
  // the interface and none for Qt, and Chinese the reverse.
  const InstalledTranslations english = install_translations(*qApp, InterfaceLanguage::English);
  ASSERT_NE(english.interface, nullptr);
  EXPECT_EQ(english.qt, nullptr);
  EXPECT_EQ(button_texts(), QStringList({"OK", "Cancel"}));
  EXPECT_EQ(QCoreApplication::translate("Engine", "处理完成"), "Done");
  // Taken out before the Chinese half, where it would still turn the program's texts into English.
  QCoreApplication::removeTranslator(english.interface);
  delete english.interface;

  const InstalledTranslations chinese = install_translations(*qApp, InterfaceLanguage::Chinese);
  EXPECT_EQ(chinese.interface, nullptr);
  ASSERT_NE(chinese.qt, nullptr) << "qtbase_zh_CN missing: install qt6-translations-l10n";
  EXPECT_EQ(button_texts(), QStringList({"确定", "取消"}));
  // With no translator for it, translate() hands back the source text itself.
  EXPECT_EQ(QCoreApplication::translate("Engine", "处理完成"), "处理完成");
  QCoreApplication::removeTranslator(chinese.qt);
  delete chinese.qt;
}

}  // namespace
}  // namespace mediasplit
