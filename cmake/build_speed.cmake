# Build speed; tools/build_time.py measures it. The heavy third-party headers are precompiled once per
# kind of target and shared, sources compile in batches (unity build), links use mold or lld when
# present, and the sanitizer build keeps line tables only (enough for its stack traces).
option(ZV_PCH "Precompile the heavy third-party headers" ON)
option(ZV_UNITY "Compile the sources of each target in batches (unity build)" ON)
set(ZV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
set(ZV_LINKER auto CACHE STRING "Linker for -fuse-ld: auto (mold, else lld, else the default), a name, or off")

# In a batch, the anonymous namespaces of its files are one: helpers of the same name clash. Rename
# one, or compile the file on its own (set_source_files_properties(f PROPERTIES
# SKIP_UNITY_BUILD_INCLUSION ON)).
if(ZV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
  # Every file of a batch is an included file to GCC, which then warns about types from anonymous
  # namespaces in classes, as it would in a header. (Clang has no such warning.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

if(ZV_LINKER STREQUAL "auto")
  find_program(ZV_MOLD mold)
  find_program(ZV_LLD ld.lld)
  if(ZV_MOLD)
    set(ZV_USE_LINKER mold)
  elseif(ZV_LLD)
    set(ZV_USE_LINKER lld)
  endif()
elseif(ZV_LINKER)
  set(ZV_USE_LINKER ${ZV_LINKER})
endif()
if(ZV_USE_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${ZV_USE_LINKER} ZV_LINKER_WORKS_${ZV_USE_LINKER})
  if(ZV_LINKER_WORKS_${ZV_USE_LINKER})
    add_link_options(-fuse-ld=${ZV_USE_LINKER})
  endif()
endif()

# The app library lays the functions of the start side by side (app/start_order.txt): lld moves whole
# sections, so outside the sanitizer build every function gets a section of its own.
if(NOT ZV_SANITIZE AND ZV_USE_LINKER STREQUAL "lld" AND ZV_LINKER_WORKS_lld)
  set(ZV_START_ORDER ON)
  add_compile_options(-ffunction-sections)
endif()

# The precompiled sets. Angle-bracket names only, so the generated header is the same in every
# checkout and ccache shares the result between folders.
set(ZV_PCH_STD
  <algorithm> <array> <chrono> <cmath> <cstdint> <exception> <functional> <map> <memory> <optional> <set>
  <stdexcept> <string> <string_view> <utility> <vector>)
set(ZV_PCH_core ${ZV_PCH_STD}
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QFuture> <QHash> <QImage> <QList> <QObject>
  <QPointer> <QRegularExpression> <QSet> <QStandardPaths> <QString> <QStringList> <QTimeZone> <QTimer>
  <QUrl> <QtConcurrent/QtConcurrentRun>
  <qcoro/qcorofuture.h> <qcoro/qcorosignal.h> <qcoro/qcorotask.h>
  <nlohmann/json.hpp>)
set(ZV_PCH_ui ${ZV_PCH_core}
  <QAbstractButton> <QApplication> <QColor> <QFont> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit>
  <QMouseEvent> <QPainter> <QPainterPath> <QPixmap> <QScrollArea> <QScrollBar> <QStackedWidget>
  <QVBoxLayout> <QWidget>)
set(ZV_PCH_test ${ZV_PCH_ui}
  <QCoreApplication> <QSignalSpy> <QTemporaryDir> <QTest> <gtest/gtest.h> <gmock/gmock.h>)
# cpp-httplib stays out: only the fake server's own HTTP file includes it.
set(ZV_PCH_devserver ${ZV_PCH_STD} <mutex> <nlohmann/json.hpp>)

# __FILE__ (in test assertions and Qt's message context) relative to the checkout: a unity batch
# includes its files by absolute path, and ccache could not share the batch between checkouts.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(ZV_PCH)
  # A header that cannot be used is a silent slowdown otherwise.
  add_compile_options(-Winvalid-pch)
endif()

# zv_precompile(target kind): kind is core, ui, test or devserver. The first target of a kind builds
# the header and later ones reuse it, which needs the same compile flags and definitions (a mismatch
# shows as an -Winvalid-pch warning).
function(zv_precompile target kind)
  if(NOT ZV_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY ZV_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ZV_PCH_${kind}})
    set_property(GLOBAL PROPERTY ZV_PCH_OWNER_${kind} ${target})
  endif()
endfunction()
