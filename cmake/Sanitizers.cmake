if(ZP_SANITIZE)
  # Line tables only (-g1): the reports still name every frame's function,
  # file and line, and the whole debug information, which the checked build
  # never shows, would cost a tenth of its compiling and most of its linking.
  #
  # Light optimisation (-Og, which keeps every check and the stack traces
  # readable) halves the sanitizers' per-site data that each test process
  # relocates at its start (some 1,300 processes a run), and runs the tests
  # faster, for about the same compiling as unoptimised code.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1 -Og)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZP_TSAN)
  # ThreadSanitizer sees only instrumented code. The OpenMP runtime's barriers,
  # reductions and task hand-offs are invisible to it unless the runtime tells
  # it about them: LLVM's runtime does so through its tool library (archer),
  # GCC's does not, so the threaded tree is built with clang.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZP_TSAN needs clang (CC=clang CXX=clang++), whose OpenMP runtime ThreadSanitizer understands")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                  OUTPUT_VARIABLE _zp_clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_library(ZP_TSAN_ARCHER NAMES archer libarcher.so
               PATHS ${_zp_clang_resources}/../.. NO_DEFAULT_PATH)
  find_library(ZP_TSAN_ARCHER NAMES archer libarcher.so)
  if(NOT ZP_TSAN_ARCHER)
    message(FATAL_ERROR "ZP_TSAN needs LLVM's OpenMP tool library libarcher.so (package libomp-dev)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # Linked into every program, the tool library is found by the runtime at
  # start whatever the library path; without it every OpenMP barrier would
  # look like a race.
  get_filename_component(_zp_archer_dir ${ZP_TSAN_ARCHER} DIRECTORY)
  add_link_options(-fsanitize=thread -Wl,--no-as-needed ${ZP_TSAN_ARCHER} -Wl,--as-needed
                   -Wl,-rpath,${_zp_archer_dir})
  # Every program gets the clone() that turns Qt's vfork-like start of a
  # process into a fork the runtime handles (see the file). Not instrumented:
  # it runs before the runtime's own wrapper.
  add_library(zp-tsan-clone OBJECT ${PROJECT_SOURCE_DIR}/cmake/TsanVforkClone.c)
  target_compile_options(zp-tsan-clone PRIVATE -fno-sanitize=thread)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:zp-tsan-clone>")
endif()
