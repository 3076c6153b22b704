# The dependency list of docs/ARCHITECTURE.md against the links CMake itself
# computes, however the CMake code spells them (target_link_libraries in any
# case or spacing, link_libraries, a LINK_LIBRARIES property, an included
# file, a generator expression): each line "target -> a, b (Qt Gui, Widgets;
# libpng)" names exactly the targets of the project that target links and,
# in parentheses, the outside libraries it links (by the names below), and
# every library of the project has its line. (The test programs and
# benchmarks, made in loops, are the list's last two lines.)
# And every link points down the layer order below, which this test holds
# and not the document: a link upward (a cycle) fails even when the
# document's line says it too. A library linked by a link option instead
# (target_link_options(... -lz), a linker flags variable) is in no line: any
# program or library of the project that does so fails.
#
# The links come from a configure of the source in a folder of the test's
# own, kept between runs, with the layers as shared libraries so that each
# has a link line: its --graphviz output holds each target's links, the file
# API's code model each program's and shared library's link line.
# cmake -DSOURCE=<source tree> -DWORK=<folder> -DGENERATOR=<generator>
#       [-DBUILD_TYPE=<type>] [-DQT=ON|OFF] [-DC=<compiler>] [-DCXX=<compiler>]
#       -P layer_links_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(_input SOURCE WORK GENERATOR)
  if(NOT ${_input})
    message(FATAL_ERROR "layer_links_test.cmake needs -D${_input}=...")
  endif()
endforeach()
if(NOT DEFINED QT)
  set(QT ON)
endif()

file(READ ${SOURCE}/docs/ARCHITECTURE.md _doc)
# Each line between two line ends of its own, so that consecutive lines match;
# no semicolons, which would split the list of lines ("|" stands for them).
string(REPLACE "\n" "\n\n" _doc "${_doc}")
string(REPLACE ";" "|" _doc "${_doc}")
string(REGEX MATCHALL "\n    [a-z][a-z-]*( +(->|\\()[^\n]*)?\n" _lines "${_doc}")
set(_documented "")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "^\n    ([a-z][a-z-]*).*$" "\\1" _target "${_line}")
  set(_links "")
  if(_line MATCHES "->([^(]*)")
    string(REGEX MATCHALL "[a-z][a-z-]*" _links "${CMAKE_MATCH_1}")
  endif()
  list(SORT _links)
  set(_doc_${_target} "${_links}")
  # The outside libraries: groups parted by "|", "Qt A, B" naming Qt's modules
  # A and B; "no Qt" names none.
  set(_outside "")
  if(_line MATCHES "\\(([^)]*)\\)")
    string(REPLACE "|" ";" _groups "${CMAKE_MATCH_1}")
    foreach(_group IN LISTS _groups)
      string(REPLACE "," ";" _items "${_group}")
      set(_qt OFF)
      foreach(_item IN LISTS _items)
        string(STRIP "${_item}" _item)
        if(_item STREQUAL "no Qt" OR _item STREQUAL "")
          continue()
        elseif(_item MATCHES "^Qt (.+)$")
          set(_qt ON)
          set(_item "${CMAKE_MATCH_1}")
        endif()
        if(_qt)
          set(_item "Qt ${_item}")
        endif()
        list(APPEND _outside "${_item}")
      endforeach()
    endforeach()
  endif()
  list(SORT _outside)
  set(_doc_outside_${_target} "${_outside}")
  list(APPEND _documented ${_target})
endforeach()

# The document's name of each outside library a target links (Qt6::X is "Qt X").
set(_outside_names Threads::Threads=Threads OpenMP::OpenMP_CXX=OpenMP PkgConfig::ZP_XCB=xcb
                   PkgConfig::ZP_ALSA=ALSA Cups::Cups=libcups PNG::PNG=libpng)

# The layer order, lowest first: a target links only targets before it.
set(_order zp-resources framework-core graphics-types crystallography records files platform framework graphics
           toolkit tools diffraction app zephyrolancia zp-fuzz-entry zp-fuzz-entry-qt)

# Configure. The graph and the reply of an earlier run are removed first, so
# that a configure that fails leaves nothing to be read as this one's.
file(MAKE_DIRECTORY ${WORK}/.cmake/api/v1/query)
file(TOUCH ${WORK}/.cmake/api/v1/query/codemodel-v2)
file(REMOVE_RECURSE ${WORK}/.cmake/api/v1/reply ${WORK}/links.dot)
# One graph, not one more file per target.
file(WRITE ${WORK}/CMakeGraphVizOptions.cmake
     "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
set(_configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR} --graphviz=${WORK}/links.dot
               -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DZP_LIBRARY_KIND=SHARED -DZP_TESTS=ON -DZP_QT=${QT}
               # What only the build needs: the clang syntax check's interpreter, lld.
               -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON -DZP_LLD=OFF)
if(C)
  list(APPEND _configure -DCMAKE_C_COMPILER=${C})
endif()
if(CXX)
  list(APPEND _configure -DCMAKE_CXX_COMPILER=${CXX})
endif()
execute_process(COMMAND ${_configure} RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "Configuring ${SOURCE} in ${WORK} failed (${_result}):\n${_output}")
endif()

# The project's own targets and their kinds, and every link line, from the
# file API's code model.
file(GLOB _index ${WORK}/.cmake/api/v1/reply/index-*.json)
if(NOT _index)
  message(FATAL_ERROR "The configure in ${WORK} left no file API reply")
endif()
file(READ ${_index} _json)
string(JSON _model GET "${_json}" reply codemodel-v2 jsonFile)
file(READ ${WORK}/.cmake/api/v1/reply/${_model} _json)
string(JSON _targets GET "${_json}" configurations 0 targets)
string(JSON _count LENGTH "${_targets}")
math(EXPR _last "${_count} - 1")
set(_own "")
set(_libraries "")
set(_linking "")
foreach(_i RANGE ${_last})
  string(JSON _name GET "${_targets}" ${_i} name)
  string(JSON _file GET "${_targets}" ${_i} jsonFile)
  file(READ ${WORK}/.cmake/api/v1/reply/${_file} _json)
  string(JSON _type GET "${_json}" type)
  list(APPEND _own ${_name})
  if(_type MATCHES "_LIBRARY$")
    list(APPEND _libraries ${_name})
  endif()
  string(JSON _fragments ERROR_VARIABLE _none GET "${_json}" link commandFragments)
  if(NOT _none)
    set(_fragments_${_name} "${_fragments}")
    list(APPEND _linking ${_name})
  endif()
endforeach()

# Each target's links, from the graph: an edge to a program or a custom
# target orders the build and links nothing.
file(READ ${WORK}/links.dot _dot)
string(REPLACE ";" "" _dot "${_dot}")
string(REPLACE "\n" ";" _dot "${_dot}")
foreach(_line IN LISTS _dot)
  if(_line MATCHES "^ *\"(node[0-9]+)\" \\[ label = \"([^\"]*)\", shape = ([a-z]+) \\]")
    set(_label_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    set(_shape_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
  elseif(_line MATCHES "^ *\"(node[0-9]+)\" -> \"(node[0-9]+)\"")
    set(_from "${_label_${CMAKE_MATCH_1}}")
    set(_to "${CMAKE_MATCH_2}")
    if(NOT _from IN_LIST _own OR _shape_${_to} MATCHES "^(egg|box)$")
      continue()
    endif()
    set(_to "${_label_${_to}}")
    if(_to IN_LIST _own)
      list(APPEND _cmake_${_from} ${_to})
    elseif(_to MATCHES "^Qt6::(.+)$")
      list(APPEND _cmake_outside_${_from} "Qt ${CMAKE_MATCH_1}")
    else()
      set(_named "${_to}")
      if(_to MATCHES "::")
        set(_named "${_to} (no name for it in the test's _outside_names)")
      endif()
      foreach(_pair IN LISTS _outside_names)
        if(_pair MATCHES "^(.+)=(.+)$" AND _to STREQUAL CMAKE_MATCH_1)
          set(_named "${CMAKE_MATCH_2}")
        endif()
      endforeach()
      list(APPEND _cmake_outside_${_from} "${_named}")
    endif()
  endif()
endforeach()

set(_faults "")
# Every link between our targets, in the graph or in the document, points down.
set(_placed ${_libraries} ${_documented})
list(REMOVE_DUPLICATES _placed)
foreach(_target IN LISTS _placed)
  list(FIND _order ${_target} _at)
  if(_at EQUAL -1)
    string(APPEND _faults "  ${_target} has no place in the layer order (tests/scripts/layer_links_test.cmake)\n")
    continue()
  endif()
  set(_links ${_cmake_${_target}} ${_doc_${_target}})
  if(_links)
    list(REMOVE_DUPLICATES _links)
  endif()
  foreach(_link IN LISTS _links)
    list(FIND _order ${_link} _below)
    if(_below EQUAL -1 OR NOT _below LESS _at)
      string(APPEND _faults "  ${_target} -> ${_link} does not point down the layer order\n")
    endif()
  endforeach()
endforeach()
foreach(_target IN LISTS _libraries)
  if(NOT _target IN_LIST _documented)
    string(APPEND _faults "  ${_target} has no line\n")
  endif()
endforeach()
foreach(_target IN LISTS _documented)
  if(NOT _target IN_LIST _own)
    # Without Qt the Qt layers are not configured.
    if(QT)
      string(APPEND _faults "  ${_target} has a line but CMake makes no such target\n")
    endif()
    continue()
  endif()
  # Our own targets, then the outside libraries.
  foreach(_kind IN ITEMS "" outside_)
    set(_links ${_cmake_${_kind}${_target}})
    if(_links)
      list(REMOVE_DUPLICATES _links)
    endif()
    foreach(_link IN LISTS _links)
      if(NOT _link IN_LIST _doc_${_kind}${_target})
        string(APPEND _faults "  ${_target} links ${_link}, which its line does not name\n")
      endif()
    endforeach()
    foreach(_link IN LISTS _doc_${_kind}${_target})
      if(NOT _link IN_LIST _links)
        string(APPEND _faults "  ${_target}: its line names ${_link}, which it does not link\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# A library named by a link option, on any link line of the project.
foreach(_target IN LISTS _linking)
  string(JSON _count LENGTH "${_fragments_${_target}}")
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    string(JSON _role GET "${_fragments_${_target}}" ${_i} role)
    if(NOT _role STREQUAL "flags")
      continue()
    endif()
    string(JSON _flags GET "${_fragments_${_target}}" ${_i} fragment)
    string(REGEX REPLACE "[ \t,]+" ";" _words "${_flags}")
    foreach(_word IN LISTS _words)
      # (Each MATCHES of an if() sets CMAKE_MATCH_1, so one test an if.)
      set(_library "")
      if(_word MATCHES "^(-l:?|--library=)(.+)$")
        set(_library "${CMAKE_MATCH_2}")
      elseif(_word MATCHES "([^/]+\\.(so|a)(\\.[0-9.]+)?)$")
        set(_library "${CMAKE_MATCH_1}")
      endif()
      if(_library)
        string(APPEND _faults "  ${_target} links ${_library} by a link option (\"${_flags}\"), "
                              "which no line can name: link it with target_link_libraries\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  message(FATAL_ERROR "docs/ARCHITECTURE.md's dependency list differs from what CMake links:\n${_faults}")
endif()
list(LENGTH _documented _count)
message(STATUS "${_count} targets, each linking what the document says, outside libraries too")
