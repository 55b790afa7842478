#pragma once
#include <QString>

// Points HOME and the XDG folders of this process at `path` (made if missing).
namespace TestHome {
void point(const QString& path);
QString path();
}
