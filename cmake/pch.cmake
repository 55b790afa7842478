# One precompiled header for everything that pulls Qt in; targets share it with REUSE_FROM.
set(QM_PCH_HEADERS
  <QtCore/QtCore>
  <QtGui/QtGui>
  <QtWidgets/QtWidgets>
  <QtNetwork/QtNetwork>
  <nlohmann/json.hpp>
  <QCoroTask>
  <vector> <string> <memory> <functional> <optional> <variant>)
