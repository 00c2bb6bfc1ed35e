cmake_minimum_required(VERSION 3.25)
# The include check on a small tree that breaks each rule once, and on the same tree mended:
#   cmake -DCHECK=<CheckIncludes.cmake> -DWORK_DIR=<a scratch folder> -P CheckIncludesTest.cmake

set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${tree}")
function(source path)
  list(JOIN ARGN "\n" text)
  file(WRITE "${tree}/${path}" "${text}\n")
endfunction()

source(widgets/QWidget "")
source(widgets/QLabel "")
source(player/ui/Window.h "#include <QWidget>")
source(player/netui/Dialog.h "#include <QLabel>")
source(player/display/Picture.h "#include <QImage>" "#include \"Wire.h\"")
source(common/Wire.h "#include <cstdint>")
source(player/engine/Clean.cpp "#include \"display/Picture.h\"")
# A widget two includes down, a window header, and a dialog header in the archive access.
source(player/engine/Deep.cpp "#include \"engine/Deep.h\"")
source(player/engine/Deep.h "#include <string>" "#include <QLabel>")
source(player/engine/Window.cpp "#include \"ui/Window.h\"")
source(player/net/Access.cpp "  #  include \"netui/Dialog.h\"")

function(check expectSuccess)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DWIDGETS_DIR=${tree}/widgets -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(output "${out}${err}")
  if(expectSuccess AND NOT result EQUAL 0)
    message(FATAL_ERROR "the mended tree fails the check:\n${output}")
  elseif(NOT expectSuccess AND result EQUAL 0)
    message(FATAL_ERROR "the broken tree passes the check:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

check(FALSE)
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
foreach(expected
    "player/engine/Deep.h: #include <QLabel> is a Qt Widgets header, which player/engine may not reach (reached from player/engine/Deep.cpp -> player/engine/Deep.h)"
    "player/engine/Window.cpp: #include \"ui/Window.h\" is an interface header (player/ui), which player/engine may not reach"
    "player/net/Access.cpp: #include \"netui/Dialog.h\" is an interface header (player/netui), which player/net may not reach")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check does not say: ${expected}\nit says: ${output}")
  endif()
endforeach()
foreach(unexpected "Clean.cpp" "Picture.h" "Wire.h")
  string(FIND "${output}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check blames ${unexpected}, which keeps the rules: ${output}")
  endif()
endforeach()

file(REMOVE "${tree}/player/engine/Window.cpp" "${tree}/player/net/Access.cpp")
source(player/engine/Deep.h "#include <string>")
check(TRUE)
