# One precompiled header for everything that pulls Qt in; targets share it with REUSE_FROM.
set(QM_PCH_HEADERS
  <QtCore/QtCore>
  <QtGui/QtGui>
  <QtWidgets/QtWidgets>
  <QtNetwork/QtNetwork>
  <nlohmann/json.hpp>
  <QCoroTask>
  <vector> <string> <memory> <functional> <optional> <variant>)

# qm_reuse_app_pch(<target>...): the targets compile with the module's precompiled header instead of
# parsing Qt again in each file. Clang (and GCC) take a header built without a macro that the file's
# command line adds, but not one built with a macro of another value; the module defines none that
# its users define otherwise (Qt Test's QT_TESTCASE_SOURCEDIR names each target's folder, so a header
# built for one test folder could serve no other).
function(qm_reuse_app_pch)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM app)
  endforeach()
endfunction()
