// Sets the Fusion style and the enlarged fonts for the whole process.
#include "app/app_look.h"

#include <QApplication>
#include <QStyleFactory>

#include "ui/app_fonts.h"

namespace mediasplit {

void apply_app_look() {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(fusion);
  }
  enlarge_named_fonts();
}

}  // namespace mediasplit
