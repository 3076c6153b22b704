# Warnings for our own targets; third-party headers come in as system includes.
# Each compiler gets only flags it knows, so neither warns of an unknown one.
function(zp_warnings target)
  set(_shadow "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A local that hides another local or a parameter. clang has no option
    # for locals alone (its -Wshadow also reports fields and globals): the
    # GCC build keeps the rule for both.
    set(_shadow -Wshadow=local)
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic ${_shadow}
    -Wnon-virtual-dtor -Woverloaded-virtual -Wno-missing-field-initializers)
  # GCC 12's optimiser reports -Wrestrict and -Wmaybe-uninitialized inside
  # libstdc++'s std::basic_string when strings are concatenated (GCC bugs
  # 105329 and 105651, fixed in 13); they point at no code of ours.
  # The same holds for GCC's own vector intrinsics headers (the undefined
  # vector _mm512_undefined_epi32 hands over), in every optimised build,
  # the sanitizer build (-Og) among them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<OR:$<NOT:$<CONFIG:Debug>>,$<BOOL:${ZP_SANITIZE}>>:-Wno-restrict -Wno-maybe-uninitialized>)
  endif()
endfunction()

# One library per layer folder: every .cpp of the folder (not its sub-folders).
function(zp_layer_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} ${ZP_LIBRARY_KIND} ${_src})
  zp_warnings(${name})
endfunction()
