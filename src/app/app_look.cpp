// Sets the Fusion style and the enlarged fonts for the whole process.
#include "app/app_look.h"

#include "ui/app_fonts.h"

#include <QApplication>
#include <QStyleFactory>

namespace mediasplit {

void apply_app_look() {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(fusion);
  }
  enlarge_named_fonts();
}

}  // namespace mediasplit
