// Enlarges Qt's named fonts by a point and picks the log view's fixed-width font.
#include "ui/app_fonts.h"

#include <array>
#include <utility>

#include <QApplication>
#include <QFontDatabase>

namespace mediasplit {

namespace {

QFont one_point_larger(QFont font) {
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() + 1);
  }
  return font;  // a font sized in pixels is left as it is
}

}  // namespace

void enlarge_named_fonts() {
  // Read every base size before changing any: the class fonts fall back to
  // the application font, which changes first.
  const QFont application = QApplication::font();
  const QFont text_field = QApplication::font("QLineEdit");
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont menu = QApplication::font("QMenu");
  const QFont heading = QApplication::font("QHeaderView");

  QApplication::setFont(one_point_larger(application));
  for (const char* widget_class : {"QLineEdit", "QListView", "QComboBox"}) {
    QApplication::setFont(one_point_larger(text_field), widget_class);
  }
  QApplication::setFont(one_point_larger(fixed), "QPlainTextEdit");
  for (const char* widget_class : {"QMenu", "QMenuBar"}) {
    QApplication::setFont(one_point_larger(menu), widget_class);
  }
  QApplication::setFont(one_point_larger(heading), "QHeaderView");
}

QFont log_view_font() {
  if (QFontDatabase::hasFamily(QStringLiteral("Consolas"))) {
    return QFont(QStringLiteral("Consolas"), 11);
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(11);
  return font;
}

}  // namespace mediasplit
