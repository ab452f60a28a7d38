/*
 * Builds one icon from PNG resources, one file for each size in VOVA_APP_ICON_SIZES.
 */
#include "app_icon.h"

namespace vova::desktop {

QIcon app_icon() {
  QIcon icon;
  for (int size : {VOVA_APP_ICON_SIZES}) {
    icon.addFile(QStringLiteral(":/icons/%1x%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace vova::desktop
