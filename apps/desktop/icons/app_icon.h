// The program's icon: the mark in the six sizes of the application icon, built into the
// executable from vozero.svg.
#pragma once

#include <QIcon>

namespace vova::desktop {

QIcon app_icon();

}  // namespace vova::desktop
