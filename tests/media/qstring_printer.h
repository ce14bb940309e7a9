// Lets GoogleTest print QString values readably in failure messages.
#pragma once

#include <ostream>

#include <QString>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
